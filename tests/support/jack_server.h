// A JACK server of the test's own: `jackd -d dummy` under a name no other
// test uses, so tests in parallel never meet. The constructor starts it and
// waits until it answers; the destructor stops it, and the kernel kills it
// should the test process die first. The process's JACK clients find it
// through JACK_DEFAULT_SERVER, which the fixture sets while it lives.
//
// Only one such server runs on the machine at a time (a lock file, held from
// start to stop): every JACK server shares one metadata store, and a server
// that stops removes it under the others and their clients, whose libjack
// then fails and leaks.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace korvan::test {

// A server name that no other test process or fixture uses.
inline std::string UniqueJackServerName(const char* what) {
    static std::atomic<int> next{0};
    return std::string("korvan-") + what + "-" + std::to_string(getpid()) + "-" +
           std::to_string(next++);
}

// JACK_DEFAULT_SERVER names `name` while it lives.
class CJackServerName {
  public:
    explicit CJackServerName(const std::string& name) {
        const char* old = std::getenv("JACK_DEFAULT_SERVER");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    }
    ~CJackServerName() {
        if (hadOld_)
            setenv("JACK_DEFAULT_SERVER", old_.c_str(), 1);
        else
            unsetenv("JACK_DEFAULT_SERVER");
    }

  private:
    bool hadOld_ = false;
    std::string old_;
};

class CTestJackServer {
  public:
    CTestJackServer(int rate, int period)
        : name_(UniqueJackServerName("test")), log_("/tmp/" + name_ + ".log"), env_(name_) {
        lock_ = open("/tmp/korvan-test-jackd.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (lock_ >= 0) flock(lock_, LOCK_EX);
        pid_ = fork();
        if (pid_ == 0) {
            // Dies with the test, even when the test is killed.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() == 1) _exit(127);
            const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
            }
            const std::string r = std::to_string(rate), p = std::to_string(period);
            execlp("jackd", "jackd", "-n", name_.c_str(), "-d", "dummy", "-r", r.c_str(), "-p",
                   p.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < limit) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (Answers()) {
                running_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~CTestJackServer() {
        Stop();
        std::remove(log_.c_str());
        // The clients' semaphores outlive a server that is gone.
        std::error_code error;
        const std::string mark = "_" + name_ + "_";
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("jack_sem.", 0) == 0 && file.find(mark) != std::string::npos)
                std::filesystem::remove(entry.path(), error);
        }
        if (lock_ >= 0) close(lock_);
    }

    // Stops the server now (a server that goes away under its clients).
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    bool Running() const { return running_; }
    const std::string& Name() const { return name_; }
    // What jackd wrote, for a failure message.
    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    bool Answers() const {
        // Until the server is up libjack says so on stderr at every try.
        jack_set_error_function([](const char*) {});
        jack_status_t status{};
        jack_client_t* client = jack_client_open("korvan-test-probe",
                                                 jack_options_t(JackNoStartServer | JackServerName),
                                                 &status, name_.c_str());
        if (client == nullptr) return false;
        jack_client_close(client);
        return true;
    }

    std::string name_;
    std::string log_;
    CJackServerName env_;
    pid_t pid_ = -1;
    int lock_ = -1;
    bool running_ = false;
};

}  // namespace korvan::test
