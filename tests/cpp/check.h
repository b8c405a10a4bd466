// A minimal test harness for the C++ tests of core/: TEST(name) defines a
// case, CHECK and CHECK_EQ record failures without stopping the case, and
// RUN_ALL_TESTS() prints "N passed, N failed" and returns the exit status.
//
// Thread safety: single-threaded test programs only.
#ifndef RZ_TESTS_CPP_CHECK_H_
#define RZ_TESTS_CPP_CHECK_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace rz::test {

// A small seeded generator (xorshift64) for property tests: the same seed
// gives the same cases on every run.
class Xorshift {
 public:
  explicit Xorshift(std::uint64_t seed) : state_(seed) {}
  std::uint64_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // A number below n, and true in about `percent` of the calls.
  unsigned below(unsigned n) { return static_cast<unsigned>((*this)() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

struct Case {
  const char* name;
  std::function<void()> body;
};

inline std::vector<Case>& registry() {
  static std::vector<Case> cases;
  return cases;
}

inline int& failures_in_case() {
  static int n = 0;
  return n;
}

struct Registrar {
  Registrar(const char* name, std::function<void()> body) { registry().push_back({name, std::move(body)}); }
};

template <class T>
std::string show(const T& v) {
  std::ostringstream os;
  if constexpr (requires { os << v; }) {
    os << v;
  } else {
    os << "<value>";
  }
  return os.str();
}

inline int run_all() {
  int passed = 0, failed = 0;
  for (const Case& c : registry()) {
    failures_in_case() = 0;
    c.body();
    if (failures_in_case() == 0) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAILED: %s\n", c.name);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace rz::test

#define RZ_TEST_CONCAT2(a, b) a##b
#define RZ_TEST_CONCAT(a, b) RZ_TEST_CONCAT2(a, b)
#define TEST(name)                                                                   \
  static void name();                                                                \
  static ::rz::test::Registrar RZ_TEST_CONCAT(registrar_, name)(#name, &name);       \
  static void name()

#define CHECK(cond)                                                                  \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::printf("%s:%d: CHECK(%s) failed\n", __FILE__, __LINE__, #cond);           \
      ++::rz::test::failures_in_case();                                              \
    }                                                                                \
  } while (0)

#define CHECK_EQ(a, b)                                                               \
  do {                                                                               \
    auto&& rz_a = (a);                                                               \
    auto&& rz_b = (b);                                                               \
    if (!(rz_a == rz_b)) {                                                           \
      std::printf("%s:%d: CHECK_EQ(%s, %s) failed: [%s] vs [%s]\n", __FILE__,        \
                  __LINE__, #a, #b, ::rz::test::show(rz_a).c_str(),                  \
                  ::rz::test::show(rz_b).c_str());                                   \
      ++::rz::test::failures_in_case();                                              \
    }                                                                                \
  } while (0)

#define RUN_ALL_TESTS() ::rz::test::run_all()

#endif  // RZ_TESTS_CPP_CHECK_H_
