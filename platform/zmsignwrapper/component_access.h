// Whether a component file is safe to load, judged as ssh judges the files of
// its keys: whoever can change a library, a module file or the folder that
// holds them runs code in every program that loads components.
//
// On POSIX a file is refused when its group or others may write it or its
// folder (a sticky folder such as /tmp included), and, when the program runs
// as root, when root does not own it or its folder. Symbolic links are
// followed: the folder of the link and the folder of the file it names are
// both judged. On Windows nothing is checked: access there is a matter of
// the files' ACLs, which the loader does not judge.
//
// OES_INSECURE_PATHS=1 in the environment turns the check off, for
// development trees whose folders others may write.
#pragma once

#include <string>

namespace oescomp {

// Whether the environment turns the check off (OES_INSECURE_PATHS=1).
bool AccessChecksOff();

// Whether `path` and the folders it lies in pass; false with `problem` set
// to the reason ("the file is writable by group or others (mode 0666)",
// "its folder /x is not owned by root (owner 1000)", ...). A file that cannot be looked at
// passes: opening it reports what is wrong.
bool CheckAccess(const std::string& path, std::string& problem);

}  // namespace oescomp
