// flash_dump.h: a gpsim module that writes the PIC's program memory as Intel HEX when gpsim
// ends, for the tests of a target that writes its own flash.
//
// Attributes: `file`, the HEX file to write (nothing is written while it is empty); `start`
// and `end`, the byte addresses written, end exclusive (default 0x200 to 0x8000); `exit_cycle`,
// when set, the instruction cycle at which gpsim exits, so that every module writes its
// outputs (a script's `quit` ends gpsim without them). Words are
// written low byte first, as the part lays them out; gpsim's erased words read 0x0000 where the
// part's read 0xFFFF, so a test compares only the addresses it wrote.
#ifndef FIRMWARE_BENCH_FLASH_DUMP_H_
#define FIRMWARE_BENCH_FLASH_DUMP_H_

#include <gpsim/modules.h>
#include <gpsim/trigger.h>
#include <gpsim/value.h>

namespace firmware_bench {

class FlashDump : public Module {
 public:
  static Module* Construct(const char* name);
  explicit FlashDump(const char* name);
  ~FlashDump() override;

  // Writes the file; once.
  void Finish();

 private:
  class Watch : public TriggerObject {
   public:
    explicit Watch(FlashDump& dump) : dump_(dump) {}
    void callback() override { dump_.Check(); }

   private:
    FlashDump& dump_;
  };

  // Exits gpsim once exit_cycle has come; else looks again a little later.
  void Check();

  Watch watch_{*this};
  Integer* exit_cycle_;
  String* file_;
  Integer* start_;
  Integer* end_;
  bool finished_ = false;
};

}  // namespace firmware_bench

#endif  // FIRMWARE_BENCH_FLASH_DUMP_H_
