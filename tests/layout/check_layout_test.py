#!/usr/bin/env python3
"""The layout checker's reading of C++: which braces open a function, how
long each is, and that a file or function over its bound is named. Ends
with "N passed, N failed"."""
import importlib.util
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location("check_layout", os.path.join(HERE, "check_layout.py"))
layout = importlib.util.module_from_spec(found)
found.loader.exec_module(layout)

# (what, source, wanted [(first line, lines, name)])
CASES = [
    ("a free function, its head on two lines",
     "int Add(int a,\n        int b) {\n  return a + b;\n}\n", [(1, 4, "Add")]),
    ("namespaces, a class and its inline methods; a data member's braces are no function",
     "namespace a {\nnamespace {\nclass C {\n public:\n  int x{0};\n  int Get() const { return x; }\n"
     "  void Set(int v) {\n    x = v;\n  }\n};\n}  // namespace\n}  // namespace a\n",
     [(6, 1, "Get"), (7, 3, "Set")]),
    ("a lambda and blocks count with the function they are in",
     "void Run() {\n  auto f = [](int v) {\n    if (v) {\n      return;\n    }\n  };\n  f(1);\n}\n",
     [(1, 8, "Run")]),
    ("braces in strings, characters, raw strings and comments count for nothing",
     "void Say() {\n  puts(\"}\");\n  putchar('{');\n  puts(R\"x(}})x\");\n  // }\n  /* { */\n}\n"
     "int After() { return 1'000; }\n",
     [(1, 7, "Say"), (8, 1, "After")]),
    ("a table at namespace scope, an enum and a struct are no functions",
     "const int Table[] = {1, 2};\nenum class E { A, B };\nstruct S {\n  int a;\n};\n"
     "S Make() { return S{1}; }\n",
     [(6, 1, "Make")]),
    ("a constructor with an initializer list, a method defined outside its class",
     "C::C(int v)\n    : v_(v) {\n  Start();\n}\nvoid C::Start() {\n  go();\n}\n",
     [(1, 4, "C::C"), (5, 3, "C::Start")]),
]


def main():
    passed, failed = 0, 0
    for what, source, wanted in CASES:
        got = layout.functions(source)
        if got == wanted:
            passed += 1
        else:
            failed += 1
            print("FAIL: %s: got %s, wanted %s" % (what, got, wanted))

    # The bounds: the longest function and file allowed pass, one line more fails.
    body = lambda n: "void F() {\n" + "  x();\n" * (n - 2) + "}\n"
    for lines, over in ((layout.MAX_FUNCTION_LINES, False), (layout.MAX_FUNCTION_LINES + 1, True)):
        length = layout.functions(body(lines))[0][1]
        if (length > layout.MAX_FUNCTION_LINES) == over and length == lines:
            passed += 1
        else:
            failed += 1
            print("FAIL: a function of %d lines read as %d" % (lines, length))

    # A tree of files at the file bound and one line over it: only the latter named.
    with tempfile.TemporaryDirectory() as root:
        # A test of 60 lines and 30 rows of a table passes; 61 lines do not.
        row = "      {1, \"a\", 2},  // a case\n"
        test_ok = "TEST(T, Rows) {\n  const Case cases[] = {\n" + row * 30 + "  };\n" + \
            "  x();\n" * (layout.MAX_TEST_FUNCTION_LINES - 4) + "}\n"
        files = (("src/proto/ok.h", "// x\n" * layout.MAX_FILE_LINES),
                 ("client/os/long.cpp", "// x\n" * (layout.MAX_FILE_LINES + 1)),
                 ("client/os/long_function.cpp", body(layout.MAX_FUNCTION_LINES + 1)),
                 ("bench/long_function.cpp", body(layout.MAX_FUNCTION_LINES + 1)),
                 ("tools/hostsim/long_function.cpp", body(layout.MAX_FUNCTION_LINES + 1)),
                 ("tests/unit/rows_test.cpp", test_ok),
                 ("tests/unit/long_test.cpp", body(layout.MAX_TEST_FUNCTION_LINES + 1)),
                 ("tests/unit/ok_test.cpp", body(layout.MAX_TEST_FUNCTION_LINES)))
        for path, text in files:
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        layout.ROOT, failures = root, []
        layout.check_shape(failures)
    wanted = ["bench/long_function.cpp:1: F has 42 lines, over 41",
              "client/os/long.cpp: 301 lines, over 300",
              "client/os/long_function.cpp:1: F has 42 lines, over 41",
              "tests/unit/long_test.cpp:1: F has 61 lines, over 60",
              "tools/hostsim/long_function.cpp:1: F has 42 lines, over 41"]
    if sorted(failures) == wanted:
        passed += 1
    else:
        failed += 1
        print("FAIL: the bounds named %s, wanted %s" % (failures, wanted))

    # Platform headers: Windows' and POSIX's are named, the standard's and
    # Boost's are not.
    for header, platform in (("io.h", True), ("sys/random.h", True), ("ifaddrs.h", True),
                             ("windows.h", True), ("WinSock2.h", True), ("unistd.h", True),
                             ("pulse/simple.h", True), ("arpa/inet.h", True),
                             ("cstdio", False), ("filesystem", False), ("csignal", False),
                             ("boost/asio/ip/tcp.hpp", False), ("nlohmann/json.hpp", False)):
        named = bool(layout.PLATFORM_HEADER.search("#include <%s>\n" % header))
        if named == platform:
            passed += 1
        else:
            failed += 1
            print("FAIL: <%s> %s as a platform's header" % (header, "read" if named else "not read"))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
