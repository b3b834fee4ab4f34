#pragma once
// The sipmsg subcommands that go on the network through a transceiver: send a request from a
// file, or ping a URI with OPTIONS. Each prints every response it gets, local ones included.

namespace sipmsg {

// Returned for arguments of the wrong form, so the caller can print its usage text. Otherwise
// the exit status: 0 the peer answered, 2 no answer (only a local response, or none), 1 an error.
inline constexpr int kBadArguments = -1;

// sipmsg send FILE --to HOST:PORT [--timeout SECONDS]
int sendCommand(int argc, char** argv);
// sipmsg options URI [--timeout SECONDS]
int optionsCommand(int argc, char** argv);

}  // namespace sipmsg
