// The names of the entries a handle-API writer has added, so that it can
// refuse a name that an earlier entry of the archive has, ignoring case (a
// reader lower-cases the names of this writer's archives, so the two would
// be one name to it).
//
// The table lives in the writer instance, in fixed storage: the names are
// kept folded in a pool of kNamePoolBytes, each as its length byte and its
// bytes, found through kNameSlots slots of open addressing. It keeps names
// until either runs out (kMaxKeptNames names, or fewer when they are long:
// a name takes its length plus one byte of the pool); a name that no longer
// fits is not kept, and is still compared with every name kept before. So
// the check is exact for archives within that bound and, beyond it, for
// each later name against the names of the entries up to the bound.
#pragma once

#include <cstdint>

namespace zq {

inline constexpr int kNameSlots = 8192;
inline constexpr int kMaxKeptNames = kNameSlots / 4 * 3;  // at most three slots in four are used
inline constexpr int kNamePoolBytes = 40960;

struct NameTable {
  uint32_t kept;        // names in the table
  uint32_t pool_used;   // bytes of the pool taken
  bool slots_cleared;   // the slots were cleared since the table was emptied
  // 0: empty; else 1 + the pool offset of a kept name. Written as names are
  // kept, after one clearing at the first name of an archive.
  uint16_t slots[kNameSlots];
  uint8_t pool[kNamePoolBytes];
};

static_assert((kNameSlots & (kNameSlots - 1)) == 0, "a slot index is a hash masked to the table");
static_assert(kNamePoolBytes < UINT16_MAX, "1 + a pool offset fits a slot");

// Empties the table; the slots are cleared when the first name comes.
inline void names_empty(NameTable& t) {
  t.kept = 0;
  t.pool_used = 0;
  t.slots_cleared = false;
}

// Whether a name kept in t equals name, ignoring case (A to Z).
bool names_hold(const NameTable& t, const char* name);

// The code that refuses name (1 to 32 bytes) for an entry of the archive
// whose names t holds, under the writer's flags: a code of
// entry_name_problem, ZQ_ERR_NAME_TAKEN, or 0 when it is accepted. With
// ZQ_WRITER_ANY_NAME every name is accepted.
int name_refusal(const NameTable& t, uint32_t flags, const char* name);

// Keeps name (at most 32 bytes) in t when it is not held already and room
// is left; else does nothing.
void names_keep(NameTable& t, const char* name);

// Forgets the names kept since t held `kept` names in `pool_used` bytes of
// its pool, as if they had never come.
void names_trim(NameTable& t, uint32_t kept, uint32_t pool_used);

}  // namespace zq
