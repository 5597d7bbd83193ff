// The extended attributes of a replaced file, on a POSIX system whose calls
// for them parex does not use (their names and arguments differ from
// system to system, and its ACLs are no attribute there): none is read or
// carried over. A replaced file keeps its access bits, owner and group as
// platform_posix.cc gives them, and nothing is said of an ACL, which this
// build cannot see.
#include "platform/posix_calls.h"

namespace parex {

void read_attributes(int, OldAttributes* old) {
  *old = OldAttributes{};
  old->names = old->room;
  old->told = true;
}

void carry_attributes(int, int, const OldAttributes&, bool, NotKept* not_kept) {
  *not_kept = NotKept{};
}

bool hands_down_access_list(int) { return false; }

void release_attributes(OldAttributes*) {}

}  // namespace parex
