/*
 * Checks a heap that keeps named entries in a directory tree, from path lookup and the carving of
 * blocks up to pool growth and fatal errors. Nothing is asked of the system until the heap is
 * first used, so a case can still change the size settings and the fake system's limit at its
 * start. Setup resets the fake system's shared counters; teardown releases the heap and requires
 * that no system block is still held. Text bounds passed to the heap are last indices, not
 * lengths.
 */
#include "base/Buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"

namespace {

using Buffer::BufferEntry;
using Buffer::BufferKind;
using runtime_test::Captured;

// The system as the heap sees it: grants at most `limit` bytes per request and records
// what was asked and what is still held.
struct FakeSystem {
  static size_t& Limit() { static size_t limit = SIZE_MAX; return limit; }
  static std::vector<size_t>& Asked() { static std::vector<size_t> asked; return asked; }
  // Counts blocks rather than bytes: one up for a granted request, one down for a release, so zero
  // means everything was returned.
  static int& Held() { static int held = 0; return held; }
  // Records the request before the limit is checked, so refused attempts count too; the case that
  // expects 96 attempts depends on that. Null stands for a system out of memory.
  static void* Allocate(size_t n) {
    Asked().push_back(n);
    if (n > Limit()) return nullptr;
    ++Held();
    return std::calloc(1, n);
  }
  static void Release(void* p) {
    --Held();
    std::free(p);
  }
};

class BufferHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    Captured::Install();
    runtime_test::FreshHeap();
    FakeSystem::Limit() = SIZE_MAX;
    FakeSystem::Asked().clear();
    FakeSystem::Held() = 0;
    Buffer::SetSystemAllocator({FakeSystem::Allocate, FakeSystem::Release});
    Buffer::SetHeapSizes(1024, 256, 64);  // a 1 MiB pool keeps the tests light
  }
  void TearDown() override {
    Buffer::ReleaseAll();
    // Entries that a case leaves behind are no leak, since ReleaseAll has just run; a block the
    // heap lost track of is one.
    EXPECT_EQ(0, FakeSystem::Held());
    ServiceHooks::InstallDefault();
  }
  // strlen gives the index of the terminating NUL, one past the last character, which the heap
  // accepts as a bound as well.
  static BufferEntry* New(const char* path, BufferKind kind = BufferKind::Heap) {
    return Buffer::NewEntry(path, static_cast<int32_t>(std::strlen(path)), kind);
  }
  static BufferEntry* Find(const char* path) {
    return Buffer::FindEntry(path, static_cast<int32_t>(std::strlen(path)));
  }
  static int32_t FreeRanges(const BufferEntry* e) {
    int64_t bytes, freeBytes;
    int32_t blocks, ranges;
    Buffer::EntryStatistics(e, bytes, blocks, freeBytes, ranges);
    return ranges;
  }
};

TEST_F(BufferHeap, SameNameGivesSameRecordEmptied) {
  BufferEntry* a = New("Load.tmp", BufferKind::Block);
  ASSERT_NE(nullptr, a);
  void* p = nullptr;
  ASSERT_TRUE(Buffer::InitHeap(a, 5000, p));
  Buffer::SetComment(a, "note", 4);
  EXPECT_EQ(6144, a->blocks->size);  // rounded to 2048

  // Creating a name that exists reuses the record at the same address but drops its memory and
  // comment. Pointers to the entry still hold, while pointers into the old block do not.
  BufferEntry* b = New("Load.tmp", BufferKind::StringList);
  EXPECT_EQ(a, b);
  EXPECT_EQ(BufferKind::StringList, Buffer::GetKind(b));
  EXPECT_EQ(nullptr, b->data);
  EXPECT_EQ(nullptr, b->blocks);
  EXPECT_STREQ("", b->comment);

  // Load.tmp has eight characters, so 7 is the index of the last one. Opening an existing entry
  // demands the same kind; a name not yet known is created, as Fresh shows.
  EXPECT_EQ(b, Buffer::OpenEntry("Load.tmp", 7, BufferKind::StringList));
  EXPECT_EQ(nullptr, Buffer::OpenEntry("Load.tmp", 7, BufferKind::Block));
  BufferEntry* opened = Buffer::OpenEntry("Fresh", 4, BufferKind::Heap);
  ASSERT_NE(nullptr, opened);
  EXPECT_EQ(opened, Find("Fresh"));
}

TEST_F(BufferHeap, PathsResolveOrFail) {
  BufferEntry* dir = New("a", BufferKind::Directory);
  BufferEntry* notDir = New("plain");
  ASSERT_NE(nullptr, dir);
  ASSERT_NE(nullptr, notDir);
  BufferEntry* inner = New("/a/x");
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(dir, inner->parent);

  char text[64];
  Buffer::GetPath(inner, text, 63);
  EXPECT_STREQ("/a/x", text);
  Buffer::GetName(inner, text, 63);
  EXPECT_STREQ("x", text);

  const std::string longName(32, 'n');
  const std::string longDir = std::string(32, 'd') + "/x";
  const std::string longest(31, 'k');
  struct Case { const char* path; bool created; };
  const Case cases[] = {
      {"", false},            // empty path
      {"b/c", false},         // missing directory
      {"plain/c", false},     // not a directory
      {"a/", false},          // empty name part
      {"a//x", false},        // two separators in a row
      {"/", false},
      {longName.c_str(), false},  // name part over 31 characters
      {longDir.c_str(), false},
      {longest.c_str(), true},
      {"a/y", true},
  };
  for (const Case& c : cases) {
    const std::string path = c.path;
    EXPECT_EQ(c.created, New(path.c_str()) != nullptr) << "path '" << path << "'";
  }
  EXPECT_EQ(dir, Find("a/"));  // an empty name part is the directory itself
  EXPECT_EQ(nullptr, Find("a/zz"));
  // A directory is not replaced by another kind, unlike the Block entry that was recreated as a
  // StringList, so its children cannot lose their parent.
  EXPECT_EQ(nullptr, New("a", BufferKind::Heap));  // the name belongs to a directory

  // Relative paths start at the current directory.
  ASSERT_TRUE(Buffer::SetCurrent(dir));
  EXPECT_EQ(inner, Find("x"));
  EXPECT_FALSE(Buffer::SetCurrent(notDir));
  EXPECT_EQ(dir, Buffer::GetCurrent());
}

TEST_F(BufferHeap, ChildrenStaySortedAcrossTableGrowth) {
  std::vector<std::string> names;
  // 37 and 70 share no factor, so the formula gives 0 to 69 once each in scrambled order: 0, 37,
  // 4, 41, 8 and so on.
  for (int i = 0; i < 70; ++i) names.push_back("e" + std::to_string((i * 37) % 70));
  for (const std::string& n : names) ASSERT_NE(nullptr, New(n.c_str()));
  // Static so that the callback can reach it without a capture, and therefore cleared before use.
  static std::vector<std::string> seen;
  seen.clear();
  Buffer::ForEachChild(Buffer::GetCurrent(), [](BufferEntry* e) { seen.push_back(e->name); });
  ASSERT_EQ(70u, seen.size());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  for (const std::string& n : names) EXPECT_NE(nullptr, Find(n.c_str())) << n;
}

TEST_F(BufferHeap, ThreeFreedNeighboursMergeIntoOneRange) {
  BufferEntry* e = New("h");
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  ASSERT_TRUE(Buffer::Allocate(e, 100, a));
  ASSERT_TRUE(Buffer::Allocate(e, 100, b));
  ASSERT_TRUE(Buffer::Allocate(e, 100, c));
  EXPECT_EQ(static_cast<char*>(a) + 112, b);  // 100 rounded to 16
  EXPECT_EQ(static_cast<char*>(b) + 112, c);
  void* rest = nullptr;
  // 3 * 112 = 336 bytes are gone, so this takes the other 1712, already a multiple of 16, and no
  // free remainder blurs the range counts.
  ASSERT_TRUE(Buffer::Allocate(e, 2048 - 3 * 112, rest));  // use the block up
  EXPECT_EQ(0, FreeRanges(e));

  // The caller hands back the size it asked for, and the heap rounds it to 112 again. The pieces
  // at 0 to 111 and 224 to 335 do not touch, hence two ranges.
  Buffer::FreeBlock(e, 100, a);
  Buffer::FreeBlock(e, 100, c);
  EXPECT_EQ(2, FreeRanges(e));
  // The middle piece touches a free range on both sides, so all three become one range of 336
  // bytes.
  Buffer::FreeBlock(e, 100, b);
  EXPECT_EQ(nullptr, b);
  ASSERT_EQ(1, FreeRanges(e));
  EXPECT_EQ(336, e->freeList->size);

  // The merged range serves a request of the three together, from its front.
  void* again = nullptr;
  ASSERT_TRUE(Buffer::Allocate(e, 336, again));
  EXPECT_EQ(static_cast<void*>(e->freeList), nullptr);

  // Giving back a range twice is refused and leaves the list alone.
  void* one = again;
  // Frees just the first 16 of the 336 bytes, and through a copy, because FreeBlock clears the
  // pointer it is given. A refusal leaves the pointer set.
  Buffer::FreeBlock(e, 16, one);
  void* twice = again;
  Buffer::FreeBlock(e, 16, twice);
  EXPECT_EQ(again, twice);
  EXPECT_EQ(1, FreeRanges(e));
}

TEST_F(BufferHeap, PoolCreationAndGrowth) {
  int64_t obtained, used, free;
  // Asking for statistics is enough to create the pool: 1,048,576 - 256,000 = 792,576 bytes, with
  // nothing in use yet.
  Buffer::HeapStatistics(obtained, used, free);
  // preferred 1024 KiB minus the 256,000-byte reserve
  EXPECT_EQ(1024 * 1024 - 256000, obtained);
  EXPECT_EQ(0, used);
  EXPECT_TRUE(Captured::Questions().empty());

  // A request larger than any free range grows the pool by the request itself (> 2 MiB).
  BufferEntry* big = New("big", BufferKind::Block);
  void* p = nullptr;
  ASSERT_TRUE(Buffer::InitHeap(big, 3 * 1024 * 1024 + 1, p));
  // 3,145,729 bytes rounded up to a multiple of 2048 are 3,147,776, and that exact figure goes to
  // the system.
  EXPECT_EQ(size_t{3 * 1024 * 1024 + 2048}, FakeSystem::Asked().back());
  // A small one that does not fit grows it by 2 MiB.
  BufferEntry* mid = New("mid", BufferKind::Block);
  ASSERT_TRUE(Buffer::InitHeap(mid, 900000, p));
  EXPECT_EQ(size_t{2 * 1024 * 1024}, FakeSystem::Asked().back());

  Buffer::HeapStatistics(obtained, used, free);
  EXPECT_EQ(obtained, used + free);
  EXPECT_GE(used, 3 * 1024 * 1024 + 900000);

  // Disposing gives the memory back to the pool.
  Buffer::DisposeEntry(big);
  Buffer::DisposeEntry(mid);
  EXPECT_EQ(nullptr, big);
  int64_t usedAfter;
  Buffer::HeapStatistics(obtained, usedAfter, free);
  EXPECT_LT(usedAfter, 3 * 2048);
}

TEST_F(BufferHeap, LowMemoryWarningText) {
  Buffer::SetHeapSizes(16000, 3600, 400);
  FakeSystem::Limit() = 3676160;
  int64_t obtained, used, free;
  Buffer::HeapStatistics(obtained, used, free);
  EXPECT_EQ(3676160, obtained);
  ASSERT_EQ(1u, Captured::Questions().size());
  EXPECT_EQ("WARNING: only 3.5  Mb of memory could be allocated for the Buffer Heap !",
            Captured::Questions()[0]);
  // 16,000 * 1024 - 256,000 = 16,128,000, so the reserve does not follow the second size. The 95
  // reductions cover 12,451,840 bytes, 131,072 apiece, and end exactly at the limit.
  EXPECT_EQ(size_t{16128000}, FakeSystem::Asked().front());
  EXPECT_EQ(96u, FakeSystem::Asked().size());  // the first try and 95 reductions
}

TEST_F(BufferHeap, SmallPoolWarnsInKilobytesAndAbortIsFatal) {
  Buffer::SetHeapSizes(1024, 1000, 64);
  FakeSystem::Limit() = 700 * 1024;
  Captured::Answer() = 2;  // "Abort"
  BufferEntry* e = New("x");
  EXPECT_EQ(nullptr, e);
  ASSERT_FALSE(Captured::Questions().empty());
  // 792,576 bytes are refused; 131,072 fewer are 661,504 bytes, or 646 KiB, of which the check
  // looks at the first digit.
  EXPECT_EQ(0u, Captured::Questions()[0].find("WARNING: only 6"));
  EXPECT_NE(std::string::npos, Captured::Questions()[0].find(" kb of memory"));
  ASSERT_EQ(1u, Captured::Fatals().size());
  EXPECT_EQ("", Captured::Fatals()[0]);
}

TEST_F(BufferHeap, ImpossibleHeapIsFatal) {
  FakeSystem::Limit() = 0;
  EXPECT_EQ(nullptr, New("x"));
  ASSERT_EQ(1u, Captured::Fatals().size());
  EXPECT_EQ("Heap allocation failed.", Captured::Fatals()[0]);
}

TEST_F(BufferHeap, DisposalRules) {
  BufferEntry* dir = New("d", BufferKind::Directory);
  BufferEntry* child = New("d/c");
  ASSERT_NE(nullptr, child);
  BufferEntry* keep = dir;
  Buffer::DisposeEntry(keep);  // still holds an entry
  EXPECT_EQ(dir, keep);
  EXPECT_EQ(child, Find("d/c"));

  BufferEntry* none = nullptr;
  Buffer::DisposeEntry(none);
  Buffer::DisposeEntry(child);
  EXPECT_EQ(nullptr, child);
  EXPECT_EQ(nullptr, Find("d/c"));
  Buffer::DisposeEntry(keep);
  EXPECT_EQ(nullptr, keep);
  EXPECT_EQ(nullptr, Find("d"));
}

TEST_F(BufferHeap, BadSizesGiveNothing) {
  BufferEntry* e = New("h");
  BufferEntry* b = New("b", BufferKind::Block);
  BufferEntry* heapKind = New("k", BufferKind::Heap);
  // The sizes near the top fit in 32 bits, but rounded up to 2048 they do not: 0x7FFFF801 is one
  // above the largest multiple, 0x7FFFF800, and would become 0x80000000.
  const int32_t sizes[] = {0, -1, INT32_MIN, INT32_MAX, INT32_MAX - 15, 0x7FFFF801};
  for (int32_t s : sizes) {
    // Starts non-null so that a failed call is seen to clear it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_FALSE(Buffer::Allocate(e, s, p)) << s;
    EXPECT_EQ(nullptr, p);
    EXPECT_FALSE(Buffer::InitHeap(b, s, p)) << s;
  }
  EXPECT_EQ(-1, Buffer::RoundUp16(INT32_MAX));
  EXPECT_EQ(-1, Buffer::RoundUp16(-5));
  EXPECT_EQ(32, Buffer::RoundUp16(17));
  void* p = nullptr;
  EXPECT_FALSE(Buffer::Allocate(nullptr, 16, p));
  EXPECT_FALSE(Buffer::InitHeap(heapKind, 16, p));  // wrong kind
  // Works because the failed attempts above left the entry without a block.
  ASSERT_TRUE(Buffer::InitHeap(b, 16, p));
  EXPECT_FALSE(Buffer::InitHeap(b, 16, p));  // already has its block
  EXPECT_EQ(BufferKind::Heap, Buffer::GetKind(nullptr));

  const int32_t align[][2] = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {9, 16}, {17, 32}};
  for (const auto& a : align) EXPECT_EQ(a[1], Buffer::AlignSize(a[0])) << a[0];
}

TEST_F(BufferHeap, MoveKeepsMemoryAndParentsConsistent) {
  BufferEntry* src = New("src", BufferKind::Directory);
  BufferEntry* dst = New("dst", BufferKind::Directory);
  BufferEntry* e = New("src/data", BufferKind::Block);
  void* p = nullptr;
  ASSERT_TRUE(Buffer::InitHeap(e, 100, p));
  std::memcpy(p, "payload", 8);
  Buffer::SetComment(e, "kept", 4);
  BufferEntry* other = New("dst/taken");

  EXPECT_EQ(e, Buffer::MoveEntry(e, "dst/taken", 9));  // name exists: unchanged
  BufferEntry* moved = Buffer::MoveEntry(e, "dst/moved", 9);
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ(nullptr, Find("src/data"));
  EXPECT_EQ(moved, Find("dst/moved"));
  EXPECT_EQ(dst, moved->parent);
  EXPECT_STREQ("payload", static_cast<char*>(moved->data));
  EXPECT_STREQ("kept", moved->comment);

  // A directory cannot move into itself.
  EXPECT_EQ(nullptr, Buffer::MoveEntry(src, "src/inner", 9));
  // Disposing after the move gives everything back cleanly.
  Buffer::DisposeEntry(moved);
  Buffer::DisposeEntry(other);
  EXPECT_EQ(nullptr, moved);
  Buffer::DisposeEntry(dst);
  EXPECT_EQ(nullptr, dst);
}

TEST_F(BufferHeap, CommentsAndCopies) {
  BufferEntry* e = New("c");
  const std::string longText(200, 'z');
  Buffer::SetComment(e, longText.c_str(), 199);
  char out[300];
  Buffer::GetComment(e, out, 299);
  // The stored comment is cut to 127 characters. Reading with bound 3 leaves indices 0 to 2 for
  // text and 3 for the NUL.
  EXPECT_EQ(127u, std::strlen(out));
  Buffer::GetComment(e, out, 3);
  EXPECT_STREQ("zzz", out);

  char dst[4] = {'x', 'x', 'x', 'x'};
  // Both bounds are last indices and the smaller one decides: 2 means three bytes, so dst[3] keeps
  // its x.
  Buffer::CopyBytes("abcdef", 5, dst, 2);
  EXPECT_EQ(0, std::memcmp(dst, "abcx", 4));
}

}  // namespace
