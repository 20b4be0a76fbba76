// The time the client reads: milliseconds on a steady clock, from an
// arbitrary start, and waits on it. Every part of the client takes its time
// from here, so that a test can put a clock of its own in its place (one
// that moves only when told) and run hours of protocol in no time.
#pragma once

namespace orvanta::desktop {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual double NowMs() = 0;
  virtual void SleepMs(double ms) = 0;
};

// Milliseconds now.
double NowMs();
// Waits ms (nothing for ms <= 0); SleepUntilMs: until NowMs() reaches at.
void SleepMs(double ms);
void SleepUntilMs(double at);

// Puts source in the place of the steady clock (null: the steady clock
// again). For tests: set it before the client runs, not while it does.
void UseClockSource(ClockSource* source);

}  // namespace orvanta::desktop
