#pragma once
// Simulated HID devices behind the layer's seam, in-process and on a virtual clock: waits of the
// layer advance the clock at once instead of sleeping, so 50 ms answer waits and 5 s write
// deadlines take no real time. Each device has a model that sees every output report and queues
// input reports due after a delay; a device can be made to hang on writes, and be detached
// (open devices then get the removal notice). One thread, no locks.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/Hid.h"

namespace platform {

class HidSim : public HidBackend {
public:
    class Model {
    public:
        virtual ~Model() = default;
        // One output report's 64 data bytes, taken at sim.Now().
        virtual void Output(const uint8_t* data, HidSim& sim, const std::string& path) = 0;
    };

    // Present at once, after the devices added before. The model is not owned; null: a device
    // that takes reports and never answers.
    void Add(const std::string& path, uint16_t vendorId, uint16_t productId, uint16_t version, Model* model);
    // The device is gone: the open record of its path gets the removal notice, or, without the
    // notice, learns it from its next read.
    void Detach(const std::string& path, bool notice = true);
    bool Present(const std::string& path) const;
    // An input report of up to 64 data bytes, due `delay` seconds from now.
    void Answer(const std::string& path, const uint8_t* data, int length, double delay);
    void Answer(const std::string& path, const std::string& text, double delay);
    // While on, writes to the device never complete: each one runs into its deadline.
    void SetWriteHang(const std::string& path, bool on);
    void Advance(double seconds) { Follow(); now_ += seconds; }
    // While on, the clock also moves with real time between calls (a bus in a running program,
    // whose idle work does not wait); waits still jump ahead at once.
    void FollowRealTime(bool on);
    size_t Waiting(const std::string& path) const;  // input reports not yet read
    int OpenFiles(const std::string& path) const;

    // HidBackend
    std::vector<Info> Devices() override;
    int Open(const std::string& path) override;
    void Close(int file) override;
    int Write(int file, const uint8_t* data, int length, double deadline) override;
    int Read(int file, uint8_t* data, int length, double deadline) override;
    void Flush(int file) override;
    double Now() override { Follow(); return now_; }
    void Sleep(double seconds) override { Advance(seconds); }

private:
    struct Report {
        double due;
        std::vector<uint8_t> data;
    };
    struct Dev {
        Info info;
        Model* model = nullptr;
        bool present = true;
        bool hang = false;
        std::deque<Report> input;
    };
    void Follow();
    Dev* ByFile(int file);
    Dev* ByPath(const std::string& path);
    const Dev* ByPath(const std::string& path) const;

    double now_ = 1000.0;
    bool follow_ = false;
    double lastReal_ = 0;
    std::vector<Dev> devices_;
    std::map<int, std::string> files_;
    int nextFile_ = 3;
};

}  // namespace platform
