//===- MetadataSchema.cpp - Member table, version table, descriptions ----===//
//
// Everything here is constant data built by the compiler from
// vglc/vcc_metadata_records.def: the member table, the per-record summary, the
// record layout checks and the version table whose description texts are
// composed at compile time from the members and the versions that added them.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Metadata/MetadataSchema.h"

#include <utility>

namespace vcc {
namespace {

// Layout of every record struct as the member table gives it.
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                       \
  static_assert(sizeof(Name) == Size, #Name " has its table size");           \
  static_assert(Minor < 32, #Name " minor version");
// Compares the offset written in the table with the one the compiler gives the struct, so a member
// that is added, moved or resized without its table entry being updated stops the build.
#define METADATA_WORD(Record, Member, Offset, Minor, Meaning)                 \
  static_assert(offsetof(Record, Member) == Offset, #Record "." #Member);
#define METADATA_HANDLE METADATA_WORD
#define METADATA_FLAGS(Record, Offset)                                        \
  static_assert(offsetof(Record, flags) == Offset, #Record ".flags");
// A bit field has no address of its own, so the check is on the flag word. The field must also end
// within that word: bit 30 with width 2 passes (32), bit 31 with width 2 does not (33).
#define METADATA_BITS(Record, Member, Offset, Bit, Width, Minor, Meaning)     \
  static_assert(offsetof(Record, flags) == Offset && Bit + Width <= 32 &&     \
                    Width > 0,                                                \
                #Record "." #Member);
#define METADATA_EMBED(Record, Member, Offset, Child, Minor, Meaning)         \
  static_assert(offsetof(Record, Member) == Offset, #Record "." #Member);
// The member itself is a single offset word. The extra test keeps the word that holds the element
// count inside the same record, because readers of the table find it through CountOffset.
#define METADATA_RECORDS(Record, Member, Offset, Child, CountOffset, Minor,   \
                         Meaning)                                             \
  static_assert(offsetof(Record, Member) == Offset &&                         \
                    CountOffset + 4 <= sizeof(Record),                        \
                #Record "." #Member);
#define METADATA_WORDS(Record, Member, Offset, CountOffset, Minor, Meaning)   \
  static_assert(offsetof(Record, Member) == Offset &&                         \
                    CountOffset + 4 <= sizeof(Record),                        \
                #Record "." #Member);
#define METADATA_BYTES METADATA_WORDS
// A text has no count word, being ended by its NUL, so the plain word check is enough.
#define METADATA_TEXT METADATA_WORD
#include "vglc/vcc_metadata_records.def"

using K = MetadataMemberKind;
using R = MetadataRecordId;

// One row per member, with the columns in MetadataMember order. Kinds without a child repeat their
// own record in Child, and kinds without a count leave CountOffset 0, so look at Kind before
// trusting either column. Embed and offset rows carry width 0.
constexpr MetadataMember Members[] = {
#define METADATA_WORD(Record, Member, Offset, Minor, Meaning)                 \
  {R::Record, K::Word, #Member, Offset, 0, 32, Minor, R::Record, 0, Meaning},
#define METADATA_HANDLE(Record, Member, Offset, Minor, Meaning)               \
  {R::Record, K::Handle, #Member, Offset, 0, 32, Minor, R::Record, 0, Meaning},
#define METADATA_FLAGS(Record, Offset)                                        \
  {R::Record, K::Flags, "flags", Offset, 0, 32, 0, R::Record, 0, ""},
#define METADATA_BITS(Record, Member, Offset, Bit, Width, Minor, Meaning)     \
  {R::Record, K::Bits,  #Member, Offset, Bit, Width, Minor, R::Record, 0,     \
   Meaning},
#define METADATA_EMBED(Record, Member, Offset, Child, Minor, Meaning)         \
  {R::Record, K::Embed, #Member, Offset, 0, 0, Minor, R::Child, 0, Meaning},
#define METADATA_RECORDS(Record, Member, Offset, Child, CountOffset, Minor,   \
                         Meaning)                                             \
  {R::Record, K::Records, #Member, Offset, 0, 0, Minor, R::Child,             \
   CountOffset, Meaning},
#define METADATA_WORDS(Record, Member, Offset, CountOffset, Minor, Meaning)   \
  {R::Record, K::Words, #Member, Offset, 0, 0, Minor, R::Record, CountOffset, \
   Meaning},
#define METADATA_BYTES(Record, Member, Offset, CountOffset, Minor, Meaning)   \
  {R::Record, K::Bytes, #Member, Offset, 0, 0, Minor, R::Record, CountOffset, \
   Meaning},
#define METADATA_TEXT(Record, Member, Offset, Minor, Meaning)                 \
  {R::Record, K::Text, #Member, Offset, 0, 0, Minor, R::Record, 0, Meaning},
#include "vglc/vcc_metadata_records.def"
};
constexpr unsigned NumMembers = sizeof(Members) / sizeof(Members[0]);

constexpr MetadataNote Notes[] = {
#define METADATA_NOTE(Record, Minor, Text) {R::Record, Minor, Text},
#include "vglc/vcc_metadata_records.def"
};
constexpr unsigned NumNotes = sizeof(Notes) / sizeof(Notes[0]);

// The columns of METADATA_RECORD without the id, because a row's position in Rows is its id.
struct RecordRow {
  const char *Name;
  uint32_t Minor;
  uint32_t Size;
  const char *Purpose;
};

constexpr RecordRow Rows[] = {
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                       \
  {#Name, Minor, Size, Purpose},
#include "vglc/vcc_metadata_records.def"
};
// Rows is indexed by id without a bounds check in the helpers below, so a missing or extra record
// has to fail here.
static_assert(sizeof(Rows) / sizeof(Rows[0]) == NumMetadataRecords,
              "96 records");

// The include expands to one test per record, each comparing the written id with a running
// counter. Ids 0, 1, 3 fail at the third test, where 3 meets 2. Indexing Rows by id depends on
// this.
constexpr bool idsInOrder() {
  unsigned Next = 0;
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                       \
  if (Id != Next++)                                                           \
    return false;
#include "vglc/vcc_metadata_records.def"
  return true;
}
static_assert(idsInOrder(), "records are listed in structure-id order");

constexpr uint32_t recordSize(MetadataRecordId Id) {
  return Rows[static_cast<uint32_t>(Id)].Size;
}

// Relies on the order that membersGrouped asserts. For a record without members it returns the
// place where they would stand: with members of records 0, 0, 2, firstMember(1) is 2 and
// memberCount(1) is 0.
constexpr unsigned firstMember(unsigned Id) {
  unsigned I = 0;
  while (I < NumMembers && static_cast<unsigned>(Members[I].Record) < Id)
    ++I;
  return I;
}

constexpr unsigned memberCount(unsigned Id) {
  unsigned I = firstMember(Id), N = 0;
  while (I + N < NumMembers && static_cast<unsigned>(Members[I + N].Record) == Id)
    ++N;
  return N;
}

// Record ids may repeat but never fall from one row to the next. Otherwise memberCount would stop
// at the first gap and miss the members listed after it.
constexpr bool membersGrouped() {
  for (unsigned I = 1; I < NumMembers; ++I)
    if (static_cast<unsigned>(Members[I].Record) <
        static_cast<unsigned>(Members[I - 1].Record))
      return false;
  return true;
}
static_assert(membersGrouped(), "members follow their record");

// Members lie inside their record, in memory order, and elements of record
// arrays are records listed before their container.
constexpr bool membersFit() {
  for (unsigned I = 0; I < NumMembers; ++I) {
    const MetadataMember &M = Members[I];
    uint32_t Size = recordSize(M.Record);
    // An embedded record takes up its child's full size; the other kinds occupy one 32-bit word. A
    // word at offset 12 of a 16-byte record just fits, since 12 + 4 is 16.
    uint32_t Extent = M.Kind == K::Embed ? recordSize(M.Child) : 4;
    if (M.Offset + Extent > Size || M.Offset % 4)
      return false;
    // Since the child id must be strictly lower, a chain of record arrays always descends and
    // cannot loop back to its container.
    if (M.Kind == K::Records &&
        static_cast<unsigned>(M.Child) >= static_cast<unsigned>(M.Record))
      return false;
  }
  return true;
}
static_assert(membersFit(), "members lie inside their records");

// Looks through embedded records as well as at direct members, so a record whose only offset sits
// in an embedded child still counts. Beyond eight levels of nesting it answers true, the cautious
// result, instead of recursing further.
constexpr bool leadsElsewhere(unsigned Id, unsigned Depth = 0) {
  if (Depth > 8)
    return true;
  for (unsigned I = firstMember(Id), E = I + memberCount(Id); I != E; ++I) {
    if (Members[I].isOffset())
      return true;
    if (Members[I].Kind == K::Embed &&
        leadsElsewhere(static_cast<unsigned>(Members[I].Child), Depth + 1))
      return true;
  }
  return false;
}

// Description texts: a newline, the purpose, a line of six blanks, then per
// version a "\tVersion 1.N:" line, an "\t\tAdded member" line for each member
// that version added (": meaning" when it has one) and the version's notes.
class TextSink {
public:
  // With a null Out the sink only counts, which lets the same writer first measure a text and then
  // produce it.
  constexpr explicit TextSink(char *Out) : Out(Out) {}
  constexpr void put(char C) {
    if (Out)
      Out[Len] = C;
    ++Len;
  }
  constexpr void put(const char *S) {
    while (*S)
      put(*S++);
  }
  constexpr void put(unsigned N) {
    // Recursion emits the leading digits first: 27 calls put(2), then writes '7'.
    if (N >= 10)
      put(N / 10);
    // The cast to char matters: '0' + N % 10 has type unsigned, so without it this overload would
    // call itself without end.
    put(char('0' + N % 10));
  }
  constexpr size_t size() const { return Len; }

private:
  char *Out;
  size_t Len = 0;
};

// Runs twice for each record, once to count and once to write. Both passes must emit the same
// characters, so nothing here may depend on which kind of sink it was given.
constexpr void writeDescription(unsigned Id, TextSink &S) {
  S.put('\n');
  S.put(Rows[Id].Purpose);
  S.put("\n      \n");
  unsigned First = firstMember(Id), Count = memberCount(Id);
  // The record's own minor version is included, so a record at minor 2 gets headings for 1.0, 1.1
  // and 1.2. A version heading appears even when nothing was added in it.
  for (unsigned V = 0; V <= Rows[Id].Minor; ++V) {
    S.put("\tVersion 1.");
    S.put(V);
    S.put(":\n");
    for (unsigned I = First; I != First + Count; ++I) {
      const MetadataMember &M = Members[I];
      // The flag word is skipped because its bit fields are members of their own and are listed
      // one by one.
      if (M.Kind == K::Flags || M.MinorAdded != V)
        continue;
      S.put("\t\tAdded ");
      S.put(M.Name);
      if (*M.Meaning) {
        S.put(": ");
        S.put(M.Meaning);
      }
      S.put('\n');
    }
    // Scans the whole note table, so notes need not be grouped by record; those of one version
    // come out in table order.
    for (unsigned I = 0; I != NumNotes; ++I)
      if (static_cast<unsigned>(Notes[I].Record) == Id && Notes[I].Minor == V) {
        S.put('\t');
        S.put(Notes[I].Text);
        S.put('\n');
      }
  }
}

// The length leaves out the terminating NUL, which buildDescription adds.
constexpr size_t descriptionLength(unsigned Id) {
  TextSink S(nullptr);
  writeDescription(Id, S);
  return S.size();
}

// Wraps the array in a struct because a function cannot return a bare array.
template <size_t N> struct FixedText {
  char Data[N];
};

template <unsigned Id> constexpr auto buildDescription() {
  // The array is one longer than the text and starts zeroed, so the last byte stays as the NUL.
  FixedText<descriptionLength(Id) + 1> T{};
  TextSink S(T.Data);
  writeDescription(Id, S);
  return T;
}

// Gives each text static storage, so that the constant version table can hold a pointer to it.
template <unsigned Id>
inline constexpr auto Description = buildDescription<Id>();

// Expands the ids 0 to 95 into one row each, so a row's index equals its structure id.
template <size_t... Ids>
constexpr auto versionTable(std::index_sequence<Ids...>) {
  struct Table {
    MetadataVersionEntry Rows[NumMetadataRecords];
  };
  return Table{{{Ids, MetadataMajorVersion, vcc::Rows[Ids].Minor,
                 MetadataRecordNames[Ids], Description<Ids>.Data}...}};
}

constexpr auto VersionTable =
    versionTable(std::make_index_sequence<NumMetadataRecords>());

// The member scans and the embed recursion are evaluated here by the compiler, so a lookup at run
// time is plain indexing.
template <size_t... Ids>
constexpr auto recordInfos(std::index_sequence<Ids...>) {
  struct Table {
    MetadataRecordInfo Rows[NumMetadataRecords];
  };
  return Table{{{static_cast<MetadataRecordId>(Ids), MetadataRecordNames[Ids],
                 vcc::Rows[Ids].Minor, vcc::Rows[Ids].Size,
                 vcc::Rows[Ids].Purpose, firstMember(Ids), memberCount(Ids),
                 leadsElsewhere(Ids)}...}};
}

constexpr auto RecordInfos =
    recordInfos(std::make_index_sequence<NumMetadataRecords>());

} // namespace

// Gives the stride for walking an array member. Only Records depends on the child; a text yields 0
// because its extent is found by its NUL and not by a count.
uint32_t MetadataMember::elementSize() const {
  switch (Kind) {
  case K::Records:
    return recordSize(Child);
  case K::Words:
    return 4;
  case K::Bytes:
    return 1;
  default:
    return 0;
  }
}

const MetadataMember *metadataMembers() { return Members; }
unsigned numMetadataMembers() { return NumMembers; }
const MetadataNote *metadataNotes() { return Notes; }
unsigned numMetadataNotes() { return NumNotes; }

// The range test comes before the indexing, so an id read from outside can be passed as it is, but
// the result must be checked for null.
const MetadataRecordInfo *metadataRecord(uint32_t Id) {
  return Id < NumMetadataRecords ? &RecordInfos.Rows[Id] : nullptr;
}

const MetadataVersionEntry *metadataVersionTable() { return VersionTable.Rows; }

} // namespace vcc
