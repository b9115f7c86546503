// Stands in for a policy folder that has no sources yet.
