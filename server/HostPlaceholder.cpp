namespace tessel::server {}
