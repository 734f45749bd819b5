#pragma once

#include "net/WorkThread.h"

// Starts the disk's write-back of files that are complete under their names, on a thread of
// its own, and closes them. A batch that flushes its file system once at the end (instead of
// each file as it is committed) then finds most of the bytes on the disk already: the flush
// is a wait of a few milliseconds, not of every byte the batch wrote, and the bytes went out
// while the next files arrived. Only the files handed over are written out; nothing else of
// the disk's is pushed. When it goes, it starts the write-back of the files it still holds
// and closes them.
class WriteBack final
{
public:
    WriteBack();

    // Takes the open descriptor `fd` of a committed file: its write-back starts soon, and it
    // is closed then. Where MostWaiting wait already (a disk slower than the files come), it
    // is closed at once and the flush at the end writes it: descriptors never pile up.
    void add(int fd);

    static constexpr int MostWaiting = 64;

private:
    WorkThread<int> m_thread;
};
