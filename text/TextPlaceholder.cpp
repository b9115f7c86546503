// The shared text tools live in this folder.
namespace tessel::text {}
