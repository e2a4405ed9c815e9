// Lists of text lines kept in Buffer heap entries of kind StringList. Texts are numbered
// from 1; each is a NUL-terminated copy in the entry's own heap (null for an empty text).
#pragma once

#include <cstdint>

#include "base/Buffer.h"

namespace StringList {

struct ListHeader {
  char** items;
  int32_t capacity;  // bytes
  int32_t used;      // bytes, 8 per text
  int32_t maximum;   // bytes
  uint8_t changed;
};

constexpr int32_t kMaxTexts = 250000000;

int32_t Count(const Buffer::BufferEntry* list);
// Copies text i into an array of high + 1 characters (NUL after it when it fits); an empty
// text when i is out of range or the entry is no list.
void Get(const Buffer::BufferEntry* list, int32_t i, char* text, int32_t high);
int32_t Length(const Buffer::BufferEntry* list, int32_t i);
bool Set(Buffer::BufferEntry* list, int32_t i, const char* text, int32_t high);
bool Append(Buffer::BufferEntry* list, const char* text, int32_t high);
bool AppendChars(Buffer::BufferEntry* list, const char* text, int32_t length);
bool InsertEmpty(Buffer::BufferEntry* list, int32_t i, int32_t count);
void Delete(Buffer::BufferEntry* list, int32_t i, int32_t count);
void SetMaxCount(Buffer::BufferEntry* list, int32_t n);
int32_t MaxCount(const Buffer::BufferEntry* list);
void SetChanged(Buffer::BufferEntry* list, bool changed);
bool Changed(const Buffer::BufferEntry* list);
void InitModule();

}  // namespace StringList
