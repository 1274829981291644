// The C runtime's wide path splitting and joining under their Windows
// names.  Both separators, "\" and "/", are accepted; a drive is a letter
// and a colon at the start of the path.
#pragma once

#include "platform/host/win_types.h"

// Component buffer sizes that hold any part of a path of MAX_PATH
// characters, each with its NUL.
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// Splits `path` into its drive ("C:" or empty), directory (up to and with
// the last separator), file name (up to the last dot of the last component)
// and extension (from that dot on); a null output is skipped.  Each output
// must hold its standard size (_MAX_DRIVE, _MAX_DIR, _MAX_FNAME, _MAX_EXT);
// when a part of `path` is longer, every output is emptied and errno set to
// ERANGE.
extern "C" void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext);

// Joins a drive (its first letter and a colon), a directory (given a
// trailing "\" when it has no separator at its end), a file name and an
// extension (given a leading "." when it has none) into `path`; null or
// empty parts are left out.  `path` is not checked for size.
extern "C" void _wmakepath(WCHAR* path, const WCHAR* drive, const WCHAR* dir, const WCHAR* fname,
                           const WCHAR* ext);
