#pragma once
// The hourglass held by commands that may take long. Guards nest: the wait
// cursor appears with the first and the arrow returns with the last, also
// when a command ends by an early return.
namespace quenlar {

class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

  // How many guards are alive (for tests).
  static int Count();
};

}  // namespace quenlar
