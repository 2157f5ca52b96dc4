// How the engine reports a failure.
//
// The engine never draws on the screen. Each failure is passed, with its
// error number (errors.h names them and holds their texts) and context
// lines, to one hook; the toolkit's date routines (c4), which the error
// window itself uses, report theirs the same way. The toolkit's error window
// installs itself there at its first w4init, the database utility installs a
// hook that prints to standard error, and tests install one that records.
// Without a hook the report goes to standard error.
#pragma once

#include "dbase/errors.h"

#include <initializer_list>
#include <string>
#include <vector>

// Shows or records one failure; returns the key the user pressed (or 0).
using DbErrorHook = int (*)(int number, const char* const* lines, int count);

// Installs a hook (null restores the default); returns the previous one.
DbErrorHook db_set_error_hook(DbErrorHook hook);

// Reports a failure through the hook and returns its result. The engine
// ignores the result and returns its own negative value.
int db_error(int number, std::initializer_list<const char*> lines = {});

// A report kept back by a worker thread of the engine, to be shown by the
// main thread (the hook may draw on the screen).
struct DbDeferredError {
    int number;
    std::vector<std::string> lines;
};
// While set, db_error calls of this thread are kept in *into (null: shown).
void db_defer_errors(std::vector<DbDeferredError>* into);
// Shows kept reports through the hook, in order.
void db_replay_errors(const std::vector<DbDeferredError>& errors);

// Waiting for a lock that another program holds. The engine tells the wait
// hook the file's name and a phase: DB_WAIT_BEGIN once the wait has lasted a
// quarter of a second, DB_WAIT_AGAIN at least twenty times a second from then
// on, and DB_WAIT_END when the wait is over (the lock taken or the wait given
// up). A non-zero result from BEGIN or AGAIN gives the wait up: the engine
// reports error 400 naming the file, and the operation that wanted the lock
// fails. The toolkit installs a hook that shows the wait and gives it up on
// Esc; without a hook the engine notes the wait on standard error once and
// waits on.
enum DbWaitPhase { DB_WAIT_BEGIN, DB_WAIT_AGAIN, DB_WAIT_END };
using DbWaitHook = int (*)(const char* file, int phase);

// Installs a hook (null restores the default); returns the previous one.
DbWaitHook db_set_wait_hook(DbWaitHook hook);

// Passes one phase of a wait to the hook and returns its result. A worker
// thread whose reports are kept back (db_defer_errors) waits without it.
int db_wait_notify(const char* file, int phase);

// Something the engine did on its own that the user should know of: the
// indexes of a table that a program which does not keep them changed are
// rebuilt before they are used. The notice hook shows the lines (the
// toolkit: in the error window, without a number, until a key; dbutil: on
// standard error); without a hook they go to standard error.
using DbNoticeHook = int (*)(const char* const* lines, int count);

// Installs a hook (null restores the default); returns the previous one.
DbNoticeHook db_set_notice_hook(DbNoticeHook hook);

// Passes one notice to the hook and returns its result.
int db_notice(std::initializer_list<const char*> lines);
