// What the POSIX files of the platform layer share: the descriptor inside a
// File, the retry of a call that a signal interrupted, and the extended
// attributes that a replaced file hands on, which only the system's own
// file (platform_linux.cc) can read. Used inside src/platform/ only.
#ifndef PAREX_PLATFORM_POSIX_CALLS_H_
#define PAREX_PLATFORM_POSIX_CALLS_H_

#include <fcntl.h>

#include <cerrno>
#include <cstddef>

#include "platform/platform.h"

namespace parex {

/// The descriptor that `file` holds.
inline int fd_of(File file) { return static_cast<int>(file.handle); }

/// The descriptor that names are opened relative to in `directory`
/// (AT_FDCWD for the current directory).
inline int descriptor_of(Directory directory) {
  return directory.handle == kCurrentDirectory.handle ? AT_FDCWD
                                                      : static_cast<int>(directory.handle);
}

/// Calls `call` (a system call that returns a negative value on failure)
/// until it returns anything but a failure with EINTR, and returns that: a
/// signal that arrives before the call has done anything makes it fail so,
/// and it is then safe to make again. Not for close(), which a signal does
/// not leave undone.
template <typename Call>
auto retry_on_interrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

/// What a file that replace_output replaces holds besides its bytes and
/// mode: its extended attributes, its ACL among them, as read_attributes
/// found them for carry_attributes (platform_linux.cc; on another POSIX
/// system attributes_none.cc, which finds none).
struct OldAttributes {
  const char* names;    ///< their names, each ending in 0x00, as the system lists them
  std::size_t length;   ///< the bytes of `names`; 0: none
  bool access_list;     ///< a POSIX ACL is among them
  bool told;            ///< false: the system told none of them, so whether an ACL is among
                        ///< them is unknown (`error` says why)
  unsigned group_bits;  ///< with an ACL, the rights (0 to 7) of its group entry
  int error;            ///< why they were not told
  char* held;           ///< a list too long for `room`, allocated; freed by release_attributes
  char room[256];       ///< where a short list lies
};

/// Reads which extended attributes the open file `fd` has, and of its ACL
/// the rights of its group entry, into `*old`.
void read_attributes(int fd, OldAttributes* old);

/// The access bits that the file replacing one of bits `bits` (0777 at
/// most) and attributes `old` gets before its ACL is given to it: the
/// group's are those of the ACL's group entry, where the bits hold the
/// ACL's mask, so that until the ACL is set, and if it cannot be, no member
/// of the group, named in the ACL or not, has a right that the old file
/// did not give; none where whether there is an ACL is unknown.
unsigned bits_before_attributes(unsigned bits, const OldAttributes& old);

/// Gives the new file `to`, which the process has made, the attributes
/// `old` of the file `from` that it replaces, as replace_output tells, and
/// tells in `*not_kept` what could not be given (`from` is not read when
/// `old` holds no attribute, and may be closed then). Where its folder may have
/// given it an access list (`folder_hands_down`) and the old file had
/// none, that list is taken off.
void carry_attributes(int from, int to, const OldAttributes& old, bool folder_hands_down,
                      NotKept* not_kept);

/// True unless the directory `directory_fd` (AT_FDCWD: the current one)
/// is known to give new files in it no access list (a POSIX default ACL).
bool hands_down_access_list(int directory_fd);

/// Frees what read_attributes allocated.
void release_attributes(OldAttributes* old);

}  // namespace parex

#endif  // PAREX_PLATFORM_POSIX_CALLS_H_
