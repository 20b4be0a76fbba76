// Where the client is: the sender of the last accepted datagram.
// Address and port live in one atomic word, so a send on the output thread
// never pairs an old address with a new port.
#pragma once
#include <atomic>
#include <cstdint>

namespace orvanta {

constexpr uint32_t NoClientAddress = 0xFFFFFFFF;  // 255.255.255.255

struct ClientEndpoint {
  uint32_t ipv4;  // host byte order: a.b.c.d is a << 24 | b << 16 | c << 8 | d
  uint16_t port;  // host byte order
  bool known() const { return ipv4 != NoClientAddress; }
};

// bits 0-31 address, bits 32-47 port, bits 48-55 the stream form the
// client asked for (StreamFormAdpcm until it asks)
extern std::atomic<uint64_t> ClientAddr;

ClientEndpoint LoadClient();
// The sender of an accepted command becomes the client; it keeps the stream
// form it asked for, and a new client starts with the handheld's.
void StoreClient(ClientEndpoint client);
// The sender of a stream-form command becomes the client, with that form.
void StoreClientForm(ClientEndpoint client, uint32_t form);

// The lossless form is the plugin's own: a client that asked for it keeps it
// only while it asks again within this long (ours ask every few seconds);
// past it the client gets the handheld's form, as any other. The handheld's
// form needs no asking: a handheld may send one command and then only listen.
constexpr uint32_t LosslessHoldMs = 15000;

// The network says the client's port is unreachable (an ICMP port
// unreachable for what was sent there): the client is forgotten, and the
// stream ends. An endpoint that is not the client changes nothing.
void ClientUnreachable(ClientEndpoint endpoint);

// How many of the plugin's datagrams in a row its sender has answered, as
// of a datagram from it arriving at nowUs (platform::MicroTick): an answer
// arrives within QuickReplyUs (remote/sender_table.h) after the last
// datagram sent there, one answer for each send; a run ends at a late
// datagram, at one with no send left to answer, and at a fifth send in a
// row left unanswered. A service that answers everything answers each; a
// handheld that sends on its own clock, a client that reacts to one
// datagram in many, a burst and a flood keep it at 0 or 1.
// 0 for any sender but the one the last datagram went to.
int AnswerRun(ClientEndpoint sender, uint64_t nowUs);

// One reading of the client and its form (the lossless form only while it
// is held, LosslessHoldMs), and sends to exactly that reading:
// the datagrams of one block all go to the client that was there when it
// began, in the form that client asked for.
struct ClientTarget {
  ClientEndpoint endpoint;
  uint32_t form;
};
ClientTarget LoadClientTarget();
int SendToEndpoint(ClientEndpoint endpoint, const uint8_t* data, int length);
void ForgetClient();  // Init: no client yet
void ResetClient();   // load-time state

// Sends one datagram to the client if one is known; answers the send's result
// (negative when nothing was sent).
int SendToClient(const uint8_t* data, int length);

}  // namespace orvanta
