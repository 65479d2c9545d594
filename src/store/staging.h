// Staging: how raycases-batch and raycases-export write a result that
// appears at once or not at all. A result (a batch's run, an export) is
// written whole under NAME.partial and renamed to NAME, never over anything
// that is there. Every step that puts something on the disk on the way is
// recorded here, so that a failure takes all of it back, last first, and
// leaves the disk as the program found it; once the result is in place,
// staged_done forgets the steps and what they made stays.
#pragma once

#include <cstdio>

// Makes the directory path; records it where it was made. Returns
// make_directory's result, with errno.
int stage_directory(const char *path);

// Opens the file path for writing (mode as fopen's) and records it.
std::FILE *stage_file(const char *path, const char *mode);

// Renames from to to, never replacing anything (rename_new); records it
// where it was renamed. Returns rename_new's result.
int stage_rename(const char *from, const char *to);

// Removes the empty directory path; records it where it was removed, so that
// it is made again. Returns remove_directory's result.
int stage_removal(const char *path);

// Records undo, the program's own way to take back a step it took (a file
// given back its bytes), to be called at the step's place among the others.
void stage_undo(void (*undo)());

// Takes back every step recorded, last first: files and directories
// removed, renames reversed, removed directories made again, undos called.
// It runs on the way out of a failure, so it ignores errors.
void unstage();

// Forgets the steps recorded: what they made is the result.
void staged_done();
