#pragma once
// Fuzz targets: each takes one input and runs it through a parser of outside
// data; a violated invariant aborts. The same functions drive the libFuzzer
// programs (entry.cpp) and the replay test of the kept inputs.
#include <QString>
#include <cstddef>
#include <cstdint>

namespace qzfuzz {

int framing(const uint8_t* data, size_t size);       // FrameBuffer + ExecMsg
int ini(const uint8_t* data, size_t size);           // ReadINI family, WriteINI
int datafile(const uint8_t* data, size_t size);      // table data file loader
int escpos(const uint8_t* data, size_t size);        // ESC/POS decoder
int hqlink(const uint8_t* data, size_t size);        // headquarters link answers (TCPCNT, SELECT rows)
int menufiles(const uint8_t* data, size_t size);     // TC / PC menu file loaders
int downloadlist(const uint8_t* data, size_t size);  // DownLoad.txt rows and their local files
int sqltext(const uint8_t* data, size_t size);       // SELECT/SERVER text: dialect translator, SQLite text guard

// The application object the code under test needs (offscreen GUI), created once.
void ensureApp();
// A scratch directory for the files a target writes, created once.
QString scratchDir();
// Aborts with a message when cond is false.
void check(bool cond, const char* what);

}  // namespace qzfuzz
