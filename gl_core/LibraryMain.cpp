//===- LibraryMain.cpp - libvglc.so ---------------------------------------===//
//
// The shared library is the static libraries linked whole; this file only
// gives the target a source of its own.
//
//===----------------------------------------------------------------------===//
