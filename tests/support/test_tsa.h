// The tests' time-stamping authority (tests/tsa) running beside a test on
// 127.0.0.1, on a port it picks, until the object goes.
#pragma once

#include <string>
#include <vector>

#include "support/spawn.h"

namespace oestest {

class TestTsa {
 public:
  // `program`: the built oes_test_tsa; the TSA's key (PEM) and certificate
  // (DER or PEM) files; `extra`: more of its options (--time, --status).
  TestTsa(const std::string& program, const std::string& keyFile, const std::string& certFile,
          const std::vector<std::string>& extra = {})
      : m_process(program, Arguments(keyFile, certFile, extra)) {
    const std::string prefix = "listening 127.0.0.1 ";
    const std::string& line = m_process.FirstLine();
    if (line.rfind(prefix, 0) == 0) m_url = "http://127.0.0.1:" + line.substr(prefix.size()) + "/";
  }

  // "http://127.0.0.1:PORT/"; empty when the TSA did not come up.
  const std::string& Url() const { return m_url; }

 private:
  static std::vector<std::string> Arguments(const std::string& keyFile, const std::string& certFile,
                                            const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--key", keyFile, "--cert", certFile, "--lifetime", "600"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  Background m_process;
  std::string m_url;
};

}  // namespace oestest
