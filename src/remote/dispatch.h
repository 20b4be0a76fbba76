// Command dispatch: what a datagram from the client makes the plugin do.
// The endpoint's receive thread hands every datagram to
// platform::DatagramReceived, which keeps only commands from a possible
// client (command_queue.h); the window thread dispatches those here.
#pragma once
#include <cstdint>

#include "proto/wire.h"

namespace orvanta {

// Loopback, private, link-local and shared (CGN) IPv4 sources only: the
// handheld sits on the local network, and accepting any sender would let a
// forged source turn the plugin into a reflector.
bool IsAcceptedSource(uint32_t ipv4);

// Source ports below this are the well-known services (echo, chargen,
// daytime, DNS, NTP, ...) that answer whatever reaches them: a command
// forged from one of them would start a loop between the plugin and the
// service. A handheld never sends from one.
constexpr uint16_t FirstClientPort = 1024;

// Whether a datagram (data holding its first min(length, CommandBufferBytes)
// bytes) is a command, as the protocol reads one: a transport word (any
// word but BrowseMark, of which only bits 0-4 of byte 0 press buttons), or
// BrowseMark and the browse word, whatever follows. Shorter than its form
// (4 bytes, 8 for browse), it is none; nor is one of the plugin's own
// datagrams at its own size (its own or another plugin's, echoed or
// forged). Loops with a service that answers everything are broken by how
// the sender behaves (remote/sender_table.h), never by a command's bytes.
bool IsCommandDatagram(const uint8_t* data, int length);

// A command from a sender that may be the client: an accepted address, a
// port at or above FirstClientPort (RemotePort included: a handheld may send
// from it), not the plugin's own socket, a command. Pure, for any thread:
// the endpoint's receive thread drops everything else at once.
bool IsCommandFromClient(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort);

// One datagram received (see platform::CommandsArrived); answerRun: of the
// plugin's datagrams its sender had answered in a row (AnswerRun). Within
// its sender's own budgets (remote/sender_table.h): a press or a stream-form
// command makes its sender the client, presses and brings a refresh; a poll
// (command 0, a browse that moves nothing) spends no press token and takes
// the stream only from a client gone quiet, else it brings its sender a
// status and a folder datagram of its own. An answer to the plugin's own
// datagrams brings no refresh; a port held as a reflector gets nothing. Anything else
// changes nothing and is answered with nothing.
void DispatchDatagram(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort,
                      int answerRun = 0);

// Presses the host buttons for transport flag bits 0..4, in that order.
void HandleTransport(uint8_t flags);

void ResetDispatch();  // load-time state: no sender known, no command waiting

}  // namespace orvanta
