#pragma once

#include "kov/crypto/Encryption.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace KovLibrary
{

// Enciphers or deciphers runs of bytes in place on a few threads of its own, so that a large
// file takes a fraction of one core's time while the caller goes on with the runs already done
// (electronic code book: every block stands on its own). Runs are started in the order they
// were added; a caller waiting for a run not yet started does it itself. Without threads (one
// core, or none could be started) Add does each run before it returns. One caller thread.
class TCipherWorkers final
{
public:
    // At most this many threads, fewer on a machine with fewer cores.
    static constexpr unsigned maxThreads = 4;

    // The cipher must keep its key and stay alive until the object is destroyed.
    TCipherWorkers(TEncryption& cipher, bool encipher);
    // Runs not yet started are dropped; returns when the running ones are done.
    ~TCipherWorkers();
    TCipherWorkers(const TCipherWorkers&) = delete;
    TCipherWorkers& operator=(const TCipherWorkers&) = delete;

    // Queues the run (its whole blocks are done, trailing bytes left to the cipher); the bytes
    // must stay in place until it is done. Returns its number, counting from 0.
    std::size_t Add(unsigned char* data, std::size_t length);
    // Returns when the runs numbered below count are all done.
    void WaitFor(std::size_t count);
    // How many runs from the first are done, without waiting.
    std::size_t Done();

private:
    struct T_Run
    {
        unsigned char* data;
        std::size_t length;
        bool finished;
    };

    void Work();
    // Does the run numbered index; the lock is released meanwhile.
    void Run(std::unique_lock<std::mutex>& guard, std::size_t index);

    TEncryption& m_cipher;
    bool m_encipher;
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_progress;
    std::vector<T_Run> m_runs;
    std::size_t m_next{0};
    std::size_t m_done{0};
    bool m_stopping{false};
    std::vector<std::thread> m_threads;
};

// Enciphers or deciphers the whole blocks of the run in place, a large run over a few threads;
// the cipher must not be re-keyed meanwhile. Returns when every block is done.
void CipherBlocks(TEncryption& cipher, unsigned char* data, std::size_t length, bool encipher);

} // namespace KovLibrary
