#pragma once
// The feedback engine's settings that are one record of plain fields, written
// once: rows from which usblib/RiviviFunctions.h declares the members of
// CRiviviFeedbackFunction and RiviviFeedback.h/.cpp declare and define both
// the plain functions RiviviUsb_Feedback<Name> and the members Feedback<Name>.
// Each is one vendor request 0x68 OUT whose value is the row's command and
// whose data stage is the fields in order, packed little-endian at their own
// widths. Records with converted, repeated or device-dependent fields are
// written out in RiviviFeedback.cpp.
//
// Row: X(Name, command, (parameters), (fields in order))

#define RIVIVI_FEEDBACK_RECORD_ROWS(X)                                                                          \
    X(SetFeedback, 0x0000, (unsigned char a, unsigned short b, unsigned short c), (a, b, c))                     \
    X(SetDigitalMapping, 0x0002, (unsigned short a, unsigned short b, unsigned short c), (a, b, c))              \
    X(SetNumberOfSpikeDetectors, 0x0300, (unsigned short count), (count))                                        \
    X(SetNumberOfRateCounter, 0x0400, (unsigned short count), (count))                                           \
    X(SetRateCounter, 0x0401, (unsigned short a, unsigned short b, unsigned short c), (a, b, c))                 \
    X(SetNumberOfRateDetectors, 0x0410, (unsigned short count), (count))                                         \
    X(SetRateDetector, 0x0411,                                                                                   \
      (unsigned short a, unsigned short b, unsigned short c, unsigned short d, unsigned short e, unsigned f,     \
       unsigned g),                                                                                              \
      (a, b, c, d, e, f, g))                                                                                     \
    X(SetNumberOfLogics, 0x0500, (unsigned short count), (count))                                                \
    X(SetNumberOfTriggers, 0x0600, (unsigned short count), (count))                                              \
    X(SetTrigger, 0x0601, (unsigned short a, unsigned short b, unsigned short c, unsigned short d,               \
                           unsigned short e),                                                                    \
      (a, b, c, d, e))

// A row's parenthesised list, without its parentheses.
#define RIVIVI_FEEDBACK_LIST(...) __VA_ARGS__
