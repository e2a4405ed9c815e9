/*
 * Converts the amplifier state between its stored byte layout and VekoStateRec. One field list,
 * Fields, serves both directions: Read and Write select a buffer and a mode in ByteOrder, run the
 * list and reset the selection. Fields therefore works only between Select and Reset. Read also
 * bounds the bytes used as table indexes, while Write stores the record as it is.
 */
#include "amplifier/drivers/VekoRecord.h"

#include <cstdio>
#include <cstring>

#include "amplifier/drivers/VekoControl.h"
#include "base/ByteOrder.h"
#include "base/ServiceHooks.h"

namespace VekoRecord {
namespace {

// A byte field that indexes a table: outside 0..max it takes its default.
void Bound(uint8_t& field, int32_t max, uint8_t fallback, const char* name) {
  // max itself is allowed, and the field is unsigned, so the upper limit is the only check: with
  // max 3, a 3 stays and a 4 is replaced and reported.
  if (field <= max) return;
  char line[96];
  std::snprintf(line, sizeof line, "Vesk40 state record: %s %d out of range, set to %d", name,
                int(field), int(fallback));
  ServiceHooks::Get().writeLine(line);
  field = fallback;
}

}  // namespace

// Only the first five bytes of the eight-byte tag are compared, so the rest may vary. Read does
// not repeat this test; it is up to the caller.
bool IsVekoRecord(const uint8_t* stored) {
  return stored && std::memcmp(stored, "Veko_", 5) == 0;
}

// The offsets are the stored format: changing one makes existing records unreadable. The list has
// gaps, such as byte 78 and bytes 80 to 87, and keeps the eight-byte reals on multiples of eight.
// The record is not const because reading fills it through the same pointers.
void Fields(VekoStateRec& r) {
  using namespace ByteOrder;
  Bytes(0, r.Tag, 8);
  Bytes(8, r.CalibrationDate, 16);
  Bytes(24, r.SerialNumber, 8);
  Bytes(32, r.AmplName, 8);
  Boolean(40, &r.TuneMode);
  Char(41, &r.Revision);
  Byte(42, &r.AdBoardType);
  Char(43, &r.SerialSuffix);
  Boolean(44, &r.ClampActive);
  Boolean(45, &r.HighVoltage);
  Boolean(46, &r.CompElectrode);
  Boolean(47, &r.BoardSupported);
  Short(48, &r.StimDac);
  Short(50, &r.TestDac);
  Short(52, &r.VmonAdc);
  Short(54, &r.VcelAdc);
  Short(56, &r.ImonAdc);
  Short(58, &r.MuxAdc);
  Short(60, &r.LeakDac);
  LongReal(64, &r.HoldScale);
  Boolean(72, &r.VoltageClamp);
  Byte(73, &r.ClampCtrlMode);
  Byte(74, &r.VpelZeroed);
  Byte(75, &r.VcelZeroed);
  Byte(76, &r.IcelZeroed);
  Boolean(77, &r.VcelEnabled);
  Byte(79, &r.StimFilter);
  LongReal(88, &r.StimFilterTau);
  LongReal(96, &r.VpelOffset);
  LongReal(104, &r.VcelOffset);
  LongReal(112, &r.IcelOffset);
  LongReal(120, &r.VcompOffset);
  LongReal(128, &r.IcompOffset);
  LongReal(136, &r.PClampCtrlOffset);
  LongReal(144, &r.PIClampCtrlOffset);
  LongReal(152, &r.ClampCtrlGain);
  LongReal(160, &r.ClampCtrlTau);
  LongReal(168, &r.PCompCtrlOffset);
  LongReal(176, &r.PICompCtrlOffset);
  LongReal(184, &r.CompCtrlGain);
  LongReal(192, &r.CompCtrlTau);
  LongReal(200, &r.CompScale);
  LongReal(208, &r.CompScaleOffset);
  Byte(216, &r.CompSource);
  Byte(217, &r.CurrentFilter);
  Byte(218, &r.CurrentFilterRange);
  Byte(219, &r.IcompZeroed);
  Byte(220, &r.VcSource);
  Boolean(221, &r.IC56Bit1);
  Boolean(222, &r.LeakInput);
  LongReal(224, &r.CurrentFilterHz);
  LongReal(232, &r.CurrentFilterOffset);
  LongReal(240, &r.Gain);
  LongReal(248, &r.Rpel);
  LongReal(256, &r.Rcel);
  LongReal(264, &r.Rcomp);
  Byte(272, &r.CompCtrlMode);
  Byte(273, &r.IC616Mode);
  Byte(274, &r.TestStim);
  Byte(275, &r.Mux);
  Byte(276, &r.RpelValid);
  Byte(277, &r.RcelValid);
  Byte(278, &r.RcompValid);
  Byte(279, &r.GainIndex);
  LongReal(280, &r.VmonScale);
  LongReal(288, &r.VmonOffset);
  LongReal(296, &r.StimFilterOffset);
  LongReal(304, &r.HoldingVoltage);
  LongReal(312, &r.HoldingCurrent);
  LongReal(320, &r.HoldOffset);
}

void Read(const uint8_t* stored, VekoStateRec& record, bool swap) {
  // Null input ends with this all-zero record, not with the defaults below: Mux is then 0, not 10.
  std::memset(&record, 0, sizeof record);
  if (!stored) return;
  ByteOrder::Select(const_cast<uint8_t*>(stored), swap ? ByteOrder::kReadSwapped
                                                       : ByteOrder::kReadNative);
  Fields(record);
  ByteOrder::Reset();
  // Bounding comes after the whole list is read. A new byte field that indexes a table needs its
  // own line here.
  Bound(record.GainIndex, VekoControl::kMaxGainIndex, 3, "GainIndex");
  Bound(record.StimFilter, VekoControl::kMaxStimFilter, 5, "StimFilter");
  Bound(record.CurrentFilter, VekoControl::kMaxFilterCode, 15, "CurrentFilter");
  Bound(record.CurrentFilterRange, 1, 0, "CurrentFilterRange");
  Bound(record.Mux, VekoControl::kMaxMux, 10, "Mux");
  Bound(record.TestStim, VekoControl::kMaxTestStim, 4, "TestStim");
  Bound(record.IC616Mode, VekoControl::kMaxIC616Mode, 0, "IC616Mode");
  Bound(record.ClampCtrlMode, 3, 1, "ClampCtrlMode");
  Bound(record.CompCtrlMode, 4, 0, "CompCtrlMode");
}

void Write(const VekoStateRec& record, uint8_t* stored) {
  if (!stored) return;
  // Clears the gaps between the fields, so equal records give equal bytes; the buffer must hold
  // kStoredSize bytes.
  std::memset(stored, 0, kStoredSize);
  // Fields takes a changeable record, so a copy keeps the caller's const one out of it.
  VekoStateRec copy = record;
  // Records are written in native order only; swapping is left to Read.
  ByteOrder::Select(stored, ByteOrder::kWriteNative);
  Fields(copy);
  ByteOrder::Reset();
}

}  // namespace VekoRecord
