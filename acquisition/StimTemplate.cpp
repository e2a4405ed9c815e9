// Template files: raw little-endian samples (floats for analog, 16-bit words for digital
// outputs) read into a channel's buffer instead of computing its segments.
#include "acquisition/StimGen.h"

#include "app/IOFiles.h"
#include "settings/Settings.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>
#include <string>

namespace StimGen {

namespace {

// Reaching the third scheme stores it here before its file is looked up. After a search that finds
// none of the three names, later calls therefore try the third name only, until ResetTemplateState
// runs.
int gScheme = 0;            // 0 none yet, else the scheme that succeeded in this series
bool gFirstError = true;    // the first failure of a series shows a box

// The name need not be null-terminated: strnlen stops at the bound. A bound of 14 reads at most 14
// characters, while 0, a negative value or 100 reads at most 32.
std::string NameOf(const char* name, int bound)
{
    const int limit = bound > 0 ? std::min(bound, 32) : 32;
    return std::string(name, strnlen(name, size_t(limit)));
}

// A sequence name becomes part of a path: it must stay a plain file name below the pool.
bool SafeName(const std::string& name)
{
    // Two dots in a row are refused anywhere, so "a..b" fails as well, while a single dot passes.
    return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

// The setting may fill its whole field without a terminator, hence strnlen. An empty setting or a
// failed lookup gives an empty string, and LoadTemplate then builds its paths from the sequence
// name alone.
std::string PoolDirectory()
{
    const Settings::Values& v = Settings::values();
    const std::string pool(v.stimPool, strnlen(v.stimPool, sizeof v.stimPool));
    char dir[512] = {};
    if (pool.empty() || IOFiles::GetDirectory(pool.c_str(), int(pool.size()), dir, sizeof dir) < 0)
        return std::string();
    return dir;
}

void TemplateError(IOFile* rec, const std::string& path, bool close)
{
    // The code is fetched before the beep and the message box, which could run other file
    // operations.
    const int code = IOFiles::LastError();
    if (gFirstError) {
        gFirstError = false;
        StimLinks::Beep();
        StimLinks::IoError(("'" + path + "'").c_str());
    } else {
        char text[256] = {};
        IOFiles::GetErrorText(int16_t(code), text, sizeof text);
        StimLinks::WriteError((std::string(text) + ": \"" + path + "\". ").c_str());
    }
    // Pass close as true only while the file is open. After a failed open or a failed close there
    // is nothing left to close.
    if (close)
        IOFiles::Close(rec);
}

std::string FileName(const std::string& path)
{
    const size_t i = path.find_last_of('/');
    return i == std::string::npos ? path : path.substr(i + 1);
}

} // namespace

// Call this before a new series. Otherwise the naming scheme found earlier stays fixed and a first
// failure is only written as a text line instead of shown in a box.
void ResetTemplateState()
{
    gScheme = 0;
    gFirstError = true;
}

// The destination must have room for wanted * z bytes, where z is the sample size in bytes and
// must not be 0. A short file still returns true, with loaded below wanted; after a false result
// the destination may already be partly overwritten.
bool LoadTemplate(const char* sequenceName, int bound, int n, int channel, int32_t wanted, int z,
                  void* destination, int32_t& loaded, bool& sweepIndependent)
{
    loaded = 0;
    sweepIndependent = false;
    const std::string name = NameOf(sequenceName, bound);
    if (!SafeName(name)) {
        StimLinks::WriteError(("StimGen.LoadTemplate: sequence \"" + name +
                               "\" cannot name a template file (\"/\", \"\\\", \":\" or \"..\").")
                                  .c_str());
        return false;
    }
    const std::string base = PoolDirectory() + name;
    const std::string i = std::to_string(channel);
    // For sequence "Step", n 3 and channel 2 the names below the pool are "Step_2.tpl",
    // "Step/Step_2.tpl" and "Step/Step_3_2.tpl". Only the last contains n, so files of the first
    // two schemes are reported as sweep independent.
    const std::string names[3] = {base + "_" + i + ".tpl", base + "/" + name + "_" + i + ".tpl",
                                  base + "/" + name + "_" + std::to_string(n) + "_" + i + ".tpl"};
    IOFile rec;
    std::string path;
    bool opened = false, stopped = false;
    for (int scheme = 1; scheme <= 3 && !opened && !stopped; ++scheme) {
        if (gScheme != 0 && gScheme != scheme)
            continue;
        if (scheme == 3)
            gScheme = 3;
        path = names[scheme - 1];
        if (!IOFiles::exists(QString::fromLatin1(path.c_str()))) {
            IOFiles::Open(path.c_str(), IOMode::Read, &rec);   // sets the file layer's error
            continue;
        }
        opened = IOFiles::Open(path.c_str(), IOMode::Read, &rec);
        if (!opened) {
            // A file that exists but does not open ends the search, so that the error names this
            // file and not a later candidate.
            stopped = true;
        } else {
            gScheme = scheme;
            sweepIndependent = scheme != 3;
        }
    }
    if (!opened) {
        TemplateError(&rec, path, false);
        delete rec.file;   // the record of a failed open keeps its file object
        rec.file = nullptr;
        return false;
    }
    int32_t size = 0;
    if (!IOFile::GetSize(&rec, size)) {
        TemplateError(&rec, path, true);
        return false;
    }
    // Only whole samples count. With size 10, z 4 and wanted 5, fileSamples is 2 and count drops
    // from 20 to 8 bytes; loaded becomes 2, and the 12 bytes from offset 8 are zeroed further
    // down.
    const int32_t fileSamples = size / z;
    int32_t count = wanted * z;
    if (size < count)
        count = fileSamples * z;
    if (count > 0) {
        if (!IOFiles::Read(&rec, count, destination)) {
            TemplateError(&rec, path, true);
            return false;
        }
        count = count / z * z;
    }
    if (!IOFiles::Close(&rec)) {
        TemplateError(&rec, path, false);
        return false;
    }
    loaded = count / z;
    // Only floats can hold NaN or infinity; 16-bit words skip the test. One bad sample rejects the
    // whole template.
    if (z == 4) {
        const float* f = static_cast<const float*>(destination);
        for (int32_t k = 0; k < loaded; ++k) {
            if (!std::isfinite(f[k])) {
                StimLinks::WriteError(("StimGen.LoadTemplate: template file \"" + path +
                                       "\" holds samples that are not finite.")
                                          .c_str());
                loaded = 0;
                return false;
            }
        }
    }
    if (loaded < wanted) {
        // The samples a short file does not fill are played as 0, never as what the shared
        // buffer held before.
        std::memset(static_cast<char*>(destination) + size_t(loaded) * size_t(z), 0,
                    size_t(wanted - loaded) * size_t(z));
        StimLinks::WriteLine((FileName(path) + " - requested: " + std::to_string(wanted) +
                              " -> missing: " + std::to_string(wanted - loaded))
                                 .c_str());
    } else if (fileSamples > wanted) {
        StimLinks::WriteLine((FileName(path) + " - loaded: " + std::to_string(wanted) + " -> excess: " +
                              std::to_string(fileSamples - wanted))
                                 .c_str());
    }
    return true;
}

} // namespace StimGen
