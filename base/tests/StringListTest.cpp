/*
 * Exercises string lists held in Buffer entries, and their way to and from text files. The base
 * fixture gives each test an empty list on a fresh heap, and the derived one adds a scratch folder
 * as current directory. Tests change the list through StringList, TextLoad or TextStore and then
 * compare its whole content as read back by one helper. Text positions count from 1, and most text
 * arguments come with their highest index rather than their length.
 */
#include "base/StringList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "base/TextLoad.h"
#include "base/TextStore.h"

namespace {

using Buffer::BufferEntry;
using Buffer::BufferKind;

class StringLists : public ::testing::Test {
 protected:
  void SetUp() override {
    // The heap must be reset before the entry is made, since the reset releases what the Buffer
    // module holds.
    runtime_test::FreshHeap();
    list = Buffer::NewEntry("list", 4, BufferKind::StringList);
    ASSERT_NE(nullptr, list);
  }
  void TearDown() override { Buffer::ReleaseAll(); }
  // Reads the list back through Count, Length and Get. The buffer has one byte more than the text,
  // so for "one" it has 4 bytes and the bound passed is 3; the result is then cut at its first
  // NUL.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= StringList::Count(list); ++i) {
      std::string s(static_cast<size_t>(StringList::Length(list, i)) + 1, '\0');
      StringList::Get(list, i, &s[0], static_cast<int32_t>(s.size()) - 1);
      s.resize(std::strlen(s.c_str()));
      out.push_back(s);
    }
    return out;
  }
  // The length serves as highest index here, so it points at the NUL: 3 for "one". A failed
  // assertion leaves only this helper, not the calling test.
  void Add(const char* s) { ASSERT_TRUE(StringList::Append(list, s, static_cast<int32_t>(std::strlen(s)))); }
  BufferEntry* list = nullptr;
};

using V = std::vector<std::string>;

TEST_F(StringLists, SetGetInsertDelete) {
  Add("one");
  Add("");
  Add("three");
  EXPECT_EQ(V({"one", "", "three"}), Texts());
  EXPECT_EQ(0, StringList::Length(list, 2));

  // The old content shows that Get really writes an empty text for positions 0 and 4, just outside
  // 1 to 3.
  char out[8] = "junk";
  StringList::Get(list, 0, out, 7);
  EXPECT_STREQ("", out);
  std::strcpy(out, "junk");
  StringList::Get(list, 4, out, 7);
  EXPECT_STREQ("", out);
  char small[3];
  StringList::Get(list, 3, small, 2);  // three characters fill the array, no NUL
  EXPECT_EQ(0, std::memcmp(small, "thr", 3));

  // Clearing the flag first makes sure that it is Set that raises it.
  StringList::SetChanged(list, false);
  EXPECT_TRUE(StringList::Set(list, 2, "two", 2));
  EXPECT_TRUE(StringList::Changed(list));
  // Set replaces existing texts only; position 4 of a list of three is refused, not appended.
  EXPECT_FALSE(StringList::Set(list, 4, "x", 0));
  EXPECT_FALSE(StringList::Set(list, 0, "x", 0));
  EXPECT_EQ(V({"one", "two", "three"}), Texts());

  EXPECT_TRUE(StringList::InsertEmpty(list, 2, 2));
  EXPECT_EQ(V({"one", "", "", "two", "three"}), Texts());
  EXPECT_TRUE(StringList::InsertEmpty(list, 6, 1));  // at the end
  // The list now has six texts, so 7 would be the last valid place to insert and 8 is refused.
  EXPECT_FALSE(StringList::InsertEmpty(list, 8, 1));
  EXPECT_TRUE(StringList::InsertEmpty(list, 0, 0));  // nothing to insert
  // Removes the two empty texts put in at 2; the one added at the end is then text 4, and the next
  // call removes it.
  StringList::Delete(list, 2, 2);
  StringList::Delete(list, 4, 10);  // as many as exist
  EXPECT_EQ(V({"one", "two", "three"}), Texts());
  // Unlike Append, this takes a number of characters, so 4 gives "four".
  ASSERT_TRUE(StringList::AppendChars(list, "four-and-more", 4));
  EXPECT_EQ("four", Texts().back());
}

TEST_F(StringLists, ListGrowsAndRollsAtItsMaximum) {
  for (int i = 0; i < 600; ++i) Add(("t" + std::to_string(i)).c_str());  // past 2048-byte arrays
  EXPECT_EQ(600, StringList::Count(list));
  EXPECT_EQ("t599", Texts().back());

  // Lowering the maximum trims at once: the 597 oldest texts go and the newest three stay.
  StringList::SetMaxCount(list, 3);
  EXPECT_EQ(V({"t597", "t598", "t599"}), Texts());
  Add("new");
  EXPECT_EQ(V({"t598", "t599", "new"}), Texts());
  // Inserting past the maximum drops the oldest texts first, before the same text as asked.
  EXPECT_TRUE(StringList::InsertEmpty(list, 3, 1));
  // From t598, t599, new: t598 is dropped to make room, and the empty text still lands before
  // "new", although that text has moved from position 3 to 2.
  EXPECT_EQ(V({"t599", "", "new"}), Texts());
  EXPECT_FALSE(StringList::InsertEmpty(list, 1, 1));  // would have to drop text 1 itself
  // A refused insert must leave the list as it was, with nothing dropped.
  EXPECT_EQ(3, StringList::Count(list));

  StringList::SetMaxCount(list, 1);  // below 2: the largest maximum
  EXPECT_EQ(StringList::kMaxTexts, StringList::MaxCount(list));
}

// An entry of another kind and a null entry are both treated as a list without texts: changes
// return false and the count is 0.
TEST_F(StringLists, WrongEntriesDoNothing) {
  BufferEntry* block = Buffer::NewEntry("blk", 3, BufferKind::Block);
  EXPECT_FALSE(StringList::Append(block, "x", 0));
  EXPECT_EQ(0, StringList::Count(block));
  EXPECT_EQ(0, StringList::Count(nullptr));
  EXPECT_FALSE(StringList::Set(nullptr, 1, "x", 0));
  StringList::Delete(nullptr, 1, 1);
}

class TextFiles : public StringLists {
 protected:
  // Built before SetUp runs and destroyed after TearDown, so the relative file names in these
  // tests stay inside the scratch folder.
  runtime_test::ScratchDir dir;
  int32_t Load(const std::string& bytes, int32_t w, bool wrap) {
    runtime_test::WriteBytes("in.txt", bytes);
    return TextLoad::LoadText("in.txt", 5, list, w, wrap);
  }
};

TEST_F(TextFiles, SplittingLines) {
  struct Case { std::string bytes; int32_t w; bool wrap; V texts; };
  const std::string longLine(3000, 'x');
  // CR, LF and CR LF each end one line, a final line end adds no empty text, and NUL bytes are
  // dropped. Without wrapping a text holds at most w - 1 characters: 3000 at w 1023 gives 1022 +
  // 1022 + 956. In the wrapped rows w 20 leaves 9, and the cut falls after a blank, which stays
  // with the text before it.
  const std::vector<Case> cases = {
      {"a\r\n\r\nb", 1023, false, {"a", "", "b"}},
      {"a\nb\n", 1023, false, {"a", "b"}},
      {"a\rb\r\r\n", 1023, false, {"a", "b", ""}},
      {std::string("n\0ul\n", 5), 1023, false, {"nul"}},
      {"", 1023, false, {}},
      {longLine, 1023, false, {std::string(1022, 'x'), std::string(1022, 'x'), std::string(956, 'x')}},
      {"aaaa bbbb cccc dddd", 20, true, {"aaaa ", "bbbb ", "cccc ", "dddd"}},
      {"abcdefghijkl", 20, true, {"abcdefghi", "jkl"}},  // no blank: a hard cut
      {"ab", 1, false, {"a", "b"}},                      // never a line of no characters
  };
  for (const Case& c : cases) {
    // Loading is refused for a list that already has texts, so each case has to start from an
    // empty one.
    StringList::Delete(list, 1, StringList::Count(list));
    EXPECT_EQ(0, Load(c.bytes, c.w, c.wrap));
    EXPECT_EQ(c.texts, Texts()) << "input of " << c.bytes.size() << " bytes, w " << c.w;
    EXPECT_FALSE(StringList::Changed(list));
  }
  // The working entry must be gone after loading, on success as well as after a failure.
  EXPECT_EQ(nullptr, Buffer::FindEntry("Load.tmp", 7));
}

TEST_F(TextFiles, LoadRefusals) {
  Add("kept");
  EXPECT_EQ(-1, Load("new\n", 100, false));
  EXPECT_EQ(V({"kept"}), Texts());
  StringList::Delete(list, 1, 1);
  EXPECT_EQ(FileHooks::kMissing, TextLoad::LoadText("absent.txt", 9, list, 100, false));
  EXPECT_EQ(nullptr, Buffer::FindEntry("Load.tmp", 7));
  EXPECT_EQ(-1, TextLoad::LoadText("absent.txt", 9, nullptr, 100, false));
}

TEST_F(TextFiles, SavingAndRoundTrip) {
  Add("x");
  Add("");
  StringList::SetChanged(list, true);
  EXPECT_EQ(0, TextStore::SaveText(list, "out.txt", 6));
  // Every text is followed by one LF, so the empty second text appears as a bare LF.
  EXPECT_EQ(std::string("x\n\n"), runtime_test::ReadBytes("out.txt"));
  EXPECT_FALSE(StringList::Changed(list));
  EXPECT_EQ(nullptr, Buffer::FindEntry("Store.tmp", 8));

  BufferEntry* empty = Buffer::NewEntry("empty", 4, BufferKind::StringList);
  runtime_test::WriteBytes("old.txt", "old content");
  EXPECT_EQ(0, TextStore::SaveText(empty, "old.txt", 6));
  // Saving an empty list still replaces the file, leaving no old content.
  EXPECT_EQ("", runtime_test::ReadBytes("old.txt"));

  BufferEntry* block = Buffer::NewEntry("blk", 3, BufferKind::Block);
  EXPECT_EQ(-1, TextStore::SaveText(block, "b.txt", 4));
  void* data = nullptr;
  ASSERT_TRUE(Buffer::InitHeap(block, 5, data));
  std::memcpy(data, "12345", 5);
  // A block is written byte for byte, with no line end added. The two save routines each refuse
  // the other's kind of entry.
  EXPECT_EQ(0, TextStore::SaveBlock(block, "b.txt", 4));
  EXPECT_EQ("12345", runtime_test::ReadBytes("b.txt"));
  EXPECT_EQ(-1, TextStore::SaveBlock(list, "b.txt", 4));
  EXPECT_NE(0, TextStore::SaveText(list, "no/such/dir/f.txt", 16));

  // A saved list loads back as itself.
  BufferEntry* back = Buffer::NewEntry("back", 3, BufferKind::StringList);
  // Loads into a new entry, since the saved list still has its texts and would be refused.
  EXPECT_EQ(0, TextLoad::LoadText("out.txt", 6, back, 1023, false));
  EXPECT_EQ(2, StringList::Count(back));  // "x" LF LF: the texts x and the empty one
}

}  // namespace
