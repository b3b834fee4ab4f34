#pragma once
// The ring's beep: a short tone to the desktop's sound output.
namespace vx::desktop {

class Beeper {
 public:
  virtual ~Beeper() = default;
  // Ringing starts: the output is made ready.
  virtual void open() = 0;
  // One beep; returns at once, the tone plays on its own.
  virtual void beep() = 0;
  // Ringing stops: no beep sounds after this returns.
  virtual void close() = 0;
};

}  // namespace vx::desktop
