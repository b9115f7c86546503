namespace tessel::engine {}
