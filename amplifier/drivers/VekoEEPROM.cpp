/*
 * Moves the amplifier description and the calibration scale between EEPROM images and records. One
 * field list per record serves both directions: ByteOrder is set to reading or writing, each call
 * pairs a byte position with a field, and Finish sums the image with its checksum bytes zeroed.
 * Reading fetches pages into a shared buffer, refuses an erased marker, takes the byte order from
 * the marker and hands the record over only when the checks pass. Writing builds the image first
 * and then sends it.
 */
#include "amplifier/drivers/VekoEEPROM.h"

#include <cstdio>
#include <cstring>

#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/control/YelmEEPROM.h"
#include "base/ArrayPrims.h"
#include "base/ByteOrder.h"

namespace VekoEEPROM {
namespace {

using namespace ByteOrder;

// Shared by both reads and the scale write; each overwrites it, so nothing may rely on its
// contents after the next call.
uint8_t gImage[kScaleBytes];

// The length argument is the buffer's highest index, so 255 means 256 bytes; longer text is cut
// and still terminated. A null buffer or negative index drops the message.
void SetMsg(char* msg, int32_t high, const char* text, const char* prefix = "") {
  if (!msg || high < 0) return;
  std::snprintf(msg, size_t(high) + 1, "%s%s", prefix, text);
}

int32_t Mode(bool write, bool swap) { return write ? kWriteNative : swap ? kReadSwapped : kReadNative; }

// The sum is taken with the checksum's own four bytes at zero, in both directions. This alters the
// image even when reading, so the caller must have fetched the stored checksum before.
uint32_t Finish(uint8_t* image, int32_t size, int32_t checksumAt, int32_t& checksum, bool write) {
  std::memset(image + checksumAt, 0, 4);
  const uint32_t sum = SumBytes(image, size);
  if (write) {
    checksum = int32_t(sum);
    std::memcpy(image + checksumAt, &sum, 4);
  }
  return sum;
}

void Select(bool on) { VekoBoard::SetEepromSelect(on); }

int32_t InputChannel() { return VekoControl::State().StatusDigIn; }
int32_t OutputChannel() { return VekoControl::State().CommandDigOut; }

}  // namespace

uint32_t AmplDescrFields(AmplDescr& r, uint8_t* image, bool write, bool swap) {
  // Writing stamps identity, version and byte order into the caller's record, whatever it held.
  if (write) {
    std::memset(r.Ident, 0, sizeof r.Ident);
    std::memcpy(r.Ident, kDescrIdent, std::strlen(kDescrIdent));
    r.Version = 1;
    r.ByteOrder = 1;
  }
  ByteOrder::Select(image, Mode(write, swap));
  // Read before Finish zeroes these bytes. When writing, the sum is known only at the end and
  // Finish puts it in.
  if (!write) Int(36, &r.Checksum);
  Bytes(0, r.Ident, 16);
  Bytes(16, r.SerialNumber, 16);
  Int(32, &r.Version);
  Int(40, &r.Reserved1);
  Int(44, &r.Reserved2);
  Byte(48, &r.ByteOrder);
  Char(49, &r.Revision);
  Short(50, &r.StimDac);
  Short(52, &r.VcelAdc);
  Short(54, &r.VmonAdc);
  Short(56, &r.ImonAdc);
  Short(58, &r.LeakDac);
  LongReal(60, &r.SenseResistance);
  LongReal(68, &r.RcelShunt);
  LongReal(76, &r.MinClampCtrlGain);
  LongReal(84, &r.MinCompCtrlGain);
  LongReal(92, &r.CompResistance);
  LongReal(100, &r.RcelFactor);
  ByteOrder::Reset();
  return Finish(image, kDescrBytes, 36, r.Checksum, write);
}

uint32_t ScaleFields(VekoScaleRec& r, uint8_t* image, bool write, bool swap) {
  if (write) r.ByteOrder = 1;
  ByteOrder::Select(image, Mode(write, swap));
  if (!write) Int(32, &r.Checksum);
  // The positions are the stored layout; moving one makes existing EEPROMs unreadable. Arrays fill
  // their room exactly, as with ten 8-byte gains from 184 to 264, but some bytes, such as 284 to
  // 286, belong to no field and still count in the sum.
  Bytes(0, r.Tag, 8);
  Bytes(8, r.CalibrationDate, 16);
  Bytes(24, r.SerialNumber, 8);
  Byte(36, &r.ByteOrder);
  Byte(37, &r.BoardKind);
  Byte(38, &r.HasCompElectrode);
  LongReal(40, &r.kVcelOffset);
  LongReal(48, &r.bVcelOffset);
  LongReal(56, &r.kVpelOffset);
  LongReal(64, &r.bVpelOffset);
  LongReal(72, &r.kIcelOffset);
  LongReal(80, &r.bIcelOffset);
  LongReal(88, &r.kVcompOffset);
  LongReal(96, &r.bVcompOffset);
  LongReal(104, &r.kIcompOffset);
  LongReal(112, &r.bIcompOffset);
  LongReal(120, &r.Spare1);
  LongReal(128, &r.Spare2);
  LongReal(136, &r.IcelProbeGain);
  LongReal(144, &r.CcStimFactor);
  LongReal(152, &r.kClampCtrlGain);
  LongReal(160, &r.bClampCtrlGain);
  LongReal(168, &r.MuxGain);
  LongReal(176, &r.MuxOffset);
  Words64(184, r.Gain, 10);
  Words16(264, r.GainCode, 10);
  Byte(287, &r.IcelFilterLowRangeLast);
  LongReal(288, &r.kIcelFilterFreq[0]);
  LongReal(296, &r.bIcelFilterFreq[0]);
  LongReal(304, &r.kIcelFilterFreq[1]);
  LongReal(312, &r.bIcelFilterFreq[1]);
  Words16(320, r.IcelFilterCode[0], 22);
  Words16(364, r.IcelFilterCode[1], 22);
  Words64(408, r.IcelFilterOffset, 22);
  Words64(584, r.IcelFilterGain, 22);
  LongReal(760, &r.VpelFilterGain);
  LongReal(768, &r.VpelFilterOffset);
  LongReal(776, &r.IcelZeroCorrection);
  LongReal(784, &r.PClampCtrlOffset);
  LongReal(792, &r.kClampCtrlError);
  LongReal(800, &r.bClampCtrlError);
  Words64(808, r.StimFilterGain, 11);
  Words64(896, r.StimFilterOffset, 11);
  Words64(984, r.StimFilterTau, 11);
  Words16(1072, r.StimFilterCode, 11);
  // Eleven 16-bit codes from 1072 end at 1094, so the doubles from here on are not 8-byte aligned
  // in the image.
  LongReal(1094, &r.VpelZeroCorrection);
  LongReal(1102, &r.VcelZeroCorrection);
  LongReal(1110, &r.Spare3);
  LongReal(1118, &r.Spare4);
  LongReal(1126, &r.kCompCtrlGain);
  LongReal(1134, &r.bCompCtrlGain);
  LongReal(1142, &r.VcompZeroCorrection);
  LongReal(1150, &r.IcompZeroCorrection);
  LongReal(1158, &r.PCompCtrlOffset);
  Words64(1166, r.GainOffset, 10);
  LongReal(1246, &r.TestDacGain);
  LongReal(1254, &r.TestDacOffset);
  LongReal(1262, &r.kClampCtrlTauOffset);
  LongReal(1270, &r.bClampCtrlTauOffset);
  LongReal(1278, &r.kCompCtrlTauOffset);
  LongReal(1286, &r.bCompCtrlTauOffset);
  ByteOrder::Reset();
  return Finish(image, kScaleBytes, 32, r.Checksum, write);
}

bool ParseAmplDescr(const uint8_t* image, AmplDescr& record, char* msg, int32_t msgHigh) {
  const uint8_t marker = image[kDescrMarker];
  // Tested first, because an erased byte is not 1 and would otherwise pass for swapped byte order.
  if (marker == kErased) {
    SetMsg(msg, msgHigh, "Reading AmplDescr from EEPROM failed: is empty");
    return false;
  }
  uint8_t copy[kDescrBytes];
  // Works on a copy, since checking the sum zeroes bytes in the image. The local record likewise
  // keeps the caller's untouched on failure.
  std::memcpy(copy, image, sizeof copy);
  AmplDescr read{};
  const uint32_t sum = AmplDescrFields(read, copy, false, marker != 1);
  if (sum != uint32_t(read.Checksum)) {
    SetMsg(msg, msgHigh, "Reading AmplDescr from EEPROM failed: CRC error");
    return false;
  }
  record = read;
  return true;
}

bool ParseScale(const uint8_t* image, VekoScaleRec& record, char* msg, int32_t msgHigh) {
  const uint8_t marker = image[kScaleMarker];
  if (marker == kErased) {
    SetMsg(msg, msgHigh, "Reading Scale from EEPROM failed: is empty");
    return false;
  }
  // Static, so two calls must not overlap.
  static uint8_t copy[kScaleBytes];
  std::memcpy(copy, image, sizeof copy);
  VekoScaleRec read;
  std::memset(&read, 0, sizeof read);
  const uint32_t sum = ScaleFields(read, copy, false, marker != 1);
  if (sum != uint32_t(read.Checksum)) {
    SetMsg(msg, msgHigh, "Reading Scale from EEPROM failed: CRC error");
    return false;
  }
  // A matching sum shows only that the bytes agree with each other; the tag tells whether they are
  // a scale record.
  if (std::strncmp(read.Tag, VekoScale::kScaleTag, 8) != 0) {
    SetMsg(msg, msgHigh, "Reading Scale from EEPROM failed: not a scale record.");
    return false;
  }
  record = read;
  return true;
}

// Clearing first gives the bytes between fields a fixed value in the checksum. The record is not
// const: its byte order and checksum are updated.
void BuildScaleImage(VekoScaleRec& record, uint8_t* image) {
  std::memset(image, 0, kScaleBytes);
  ScaleFields(record, image, true);
}

void BuildAmplDescrImage(AmplDescr& record, uint8_t* image) {
  std::memset(image, 0, kDescrBytes);
  AmplDescrFields(record, image, true);
}

bool ReadAmplDescr(AmplDescr& record, char* msg, int32_t msgHigh) {
  char text[256] = {};
  if (!YelmEEPROM::ReadPages(kDescrPage, gImage, kDescrBytes, Select, kEepromKind,
                             InputChannel(), OutputChannel(), text, 255)) {
    SetMsg(msg, msgHigh, text, "AmplDescr: ");
    return false;
  }
  return ParseAmplDescr(gImage, record, msg, msgHigh);
}

bool ReadScale(VekoScaleRec& record, char* msg, int32_t msgHigh) {
  char text[256] = {};
  if (!YelmEEPROM::ReadPages(kScalePage, gImage, kScaleBytes, Select, kEepromKind,
                             InputChannel(), OutputChannel(), text, 255)) {
    SetMsg(msg, msgHigh, text, "Scale: ");
    return false;
  }
  return ParseScale(gImage, record, msg, msgHigh);
}

// The record's checksum and byte order are already changed when the page write fails. Success
// empties the message.
bool WriteScale(VekoScaleRec& record, char* msg, int32_t msgHigh) {
  BuildScaleImage(record, gImage);
  char text[256] = {};
  if (!YelmEEPROM::WritePages(kScalePage, gImage, kScaleBytes, Select, kEepromKind,
                              InputChannel(), OutputChannel(), text, 255)) {
    SetMsg(msg, msgHigh, text);
    return false;
  }
  SetMsg(msg, msgHigh, "");
  return true;
}

}  // namespace VekoEEPROM
