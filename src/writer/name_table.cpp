#include "writer/name_table.h"

#include <cstring>

#include "format/entry_names.h"
#include "zq.h"

namespace zq {

namespace {

constexpr uint32_t kSlotMask = kNameSlots - 1;

// FNV-1a over the folded bytes, which names of one spelling in any case
// share.
uint32_t folded_hash(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    hash = (hash ^ folded_name_byte(static_cast<unsigned char>(name[i]))) * 16777619u;
  }
  return hash ^ (hash >> 15);
}

bool same_folded(const uint8_t* kept, const char* name, size_t length) {
  if (kept[0] != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (kept[1 + i] != folded_name_byte(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The slot that holds name, or the empty slot where a search for it ends.
// At most three slots in four are ever used, so an empty slot ends every
// search within kNameSlots probes.
uint32_t find_slot(const NameTable& t, const char* name, size_t length) {
  uint32_t at = folded_hash(name, length) & kSlotMask;
  for (uint32_t probes = 0; probes < kNameSlots; ++probes, at = (at + 1) & kSlotMask) {
    const uint16_t slot = t.slots[at];
    if (slot == 0 || same_folded(t.pool + (slot - 1), name, length)) return at;
  }
  return kNameSlots;  // not reached: the table is never full
}

}  // namespace

bool names_hold(const NameTable& t, const char* name) {
  if (t.kept == 0) return false;
  const size_t length = std::strlen(name);
  const uint32_t at = find_slot(t, name, length);
  return at < kNameSlots && t.slots[at] != 0;
}

void names_keep(NameTable& t, const char* name) {
  const size_t length = std::strlen(name);
  if (length > 32 || t.kept >= static_cast<uint32_t>(kMaxKeptNames) ||
      t.pool_used + 1 + length > static_cast<size_t>(kNamePoolBytes)) {
    return;
  }
  if (!t.slots_cleared) {
    std::memset(t.slots, 0, sizeof t.slots);
    t.slots_cleared = true;
  }
  const uint32_t at = find_slot(t, name, length);
  if (at >= kNameSlots || t.slots[at] != 0) return;
  uint8_t* kept = t.pool + t.pool_used;
  kept[0] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < length; ++i) kept[1 + i] = folded_name_byte(static_cast<unsigned char>(name[i]));
  t.slots[at] = static_cast<uint16_t>(1 + t.pool_used);
  t.pool_used += static_cast<uint32_t>(1 + length);
  ++t.kept;
}

void names_trim(NameTable& t, uint32_t kept, uint32_t pool_used) {
  if (t.kept <= kept) return;
  // The names kept later sit in the pool past pool_used. Every name kept
  // before them was placed while they were not there, so its search never
  // passes through their slots: clearing those leaves every other search as
  // it was.
  for (uint16_t& slot : t.slots) {
    if (slot != 0 && static_cast<uint32_t>(slot - 1) >= pool_used) slot = 0;
  }
  t.kept = kept;
  t.pool_used = pool_used;
}

int name_refusal(const NameTable& t, uint32_t flags, const char* name) {
  if ((flags & ZQ_WRITER_ANY_NAME) != 0) return 0;
  if (int problem = entry_name_problem(name)) return problem;
  return names_hold(t, name) ? ZQ_ERR_NAME_TAKEN : 0;
}

}  // namespace zq
