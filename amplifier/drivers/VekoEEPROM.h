// The two-electrode amplifier's EEPROM records: the description at page 0 (512-byte image,
// byte-order marker at 48) and the scale record at pages 4 to 9 (1536-byte image, marker at
// 36). Each image carries the unsigned 32-bit sum of its bytes, taken with the four checksum
// bytes zero; a marker other than 1 means the image was written in the other byte order, and
// 0xAD means an erased chip. The pages are read and written bit-serially through the
// amplifier's own command port and status input.
#pragma once

#include <cstdint>

#include "amplifier/drivers/VekoScale.h"

namespace VekoEEPROM {

constexpr int32_t kDescrBytes = 512;
constexpr int32_t kScaleBytes = 1536;
constexpr int32_t kDescrPage = 0;
constexpr int32_t kScalePage = 4;
constexpr int32_t kDescrMarker = 48;
constexpr int32_t kScaleMarker = 36;
constexpr int32_t kEepromKind = 2;
constexpr uint8_t kErased = 0xAD;
constexpr const char* kDescrIdent = "EEPROM_Vesk";

// The field lists. write: stamp the header fields, write every field, then the checksum into
// record and image (answered too). Read: the stored checksum into the record, every field,
// then the image's checksum bytes zeroed and the computed sum answered. swap reads the image
// byte-swapped.
uint32_t AmplDescrFields(AmplDescr& record, uint8_t* image, bool write, bool swap = false);
uint32_t ScaleFields(VekoScaleRec& record, uint8_t* image, bool write, bool swap = false);

// Image checks without the chip: fill record only when the image is valid, else msg says why.
bool ParseAmplDescr(const uint8_t* image, AmplDescr& record, char* msg, int32_t msgHigh);
bool ParseScale(const uint8_t* image, VekoScaleRec& record, char* msg, int32_t msgHigh);
// The 1536-byte image of a scale record (marker 1 and checksum set in record too).
void BuildScaleImage(VekoScaleRec& record, uint8_t* image);
void BuildAmplDescrImage(AmplDescr& record, uint8_t* image);

bool ReadAmplDescr(AmplDescr& record, char* msg, int32_t msgHigh);
bool ReadScale(VekoScaleRec& record, char* msg, int32_t msgHigh);
bool WriteScale(VekoScaleRec& record, char* msg, int32_t msgHigh);

}  // namespace VekoEEPROM
