#!/usr/bin/python3
"""scripts/coverage on a small component of its own: a class whose members and events are run,
raised or not in each of the ways the components raise their events (a direct call, a copy, a
helper's parameter, a relay made from a pointer to the member and stored in another holder),
built with clang's source coverage, run, and reported as the command reports a component."""
import importlib.machinery
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
cov = importlib.machinery.SourceFileLoader("coverage", os.path.join(HERE, "..", "coverage")).load_module()

HEADER = r'''
#pragma once
#include <functional>
namespace fx {
using Notify = std::function<void(int)>;
template <class O>
Notify Relay(O* o, Notify O::*m) {
  return [o, m](int v) { if (o->*m) (o->*m)(v); };
}
class Inner {
 public:
  Notify OnPing;
  void Ping(int v) { if (OnPing) OnPing(v); }
};
class Other {
 public:
  Notify OnPong;
  void Pong(int v) { if (OnPong) OnPong(v); }
};
class Widget {
 public:
  Widget();
  Notify OnDirect, OnCopied, OnHelper, OnRelayed, OnNeverSet, OnNothing, OnRelayedNever;
  void Fire(int what);
  int Used() const { return 1; }
  int UnusedInline() const { return 2; }
  void NeverCalled();
  template <class T> T Tmpl(T v) { return v; }
  template <class T> T TmplNever(T v) { return v; }
  Widget(const Widget&) = delete;
  struct Part {
    int Size() const { return 3; }
  };
 private:
  void Hidden() {}
  Inner inner_;
  Other other_;
};
}  // namespace fx
'''

SOURCE = r'''
#include "fx/widget.h"
namespace fx {
namespace {
void Announce(const Notify& h, int v) {
  if (h) h(v);
}
}  // namespace
Widget::Widget() {
  inner_.OnPing = Relay(this, &Widget::OnRelayed);
  other_.OnPong = Relay(this, &Widget::OnRelayedNever);
}
void Widget::Fire(int what) {
  if (what == 0 && OnDirect) OnDirect(0);
  if (what == 1) {
    auto h = OnCopied;
    if (h) h(1);
  }
  if (what == 2) Announce(OnHelper, 2);
  if (what == 3) inner_.Ping(3);
  if (what == 4 && OnNeverSet) OnNeverSet(4);
  if (what == 5) other_.Pong(5);
}
void Widget::NeverCalled() {}
}  // namespace fx
'''

MAIN = r'''
#include "fx/widget.h"
int main() {
  int n = 0;
  fx::Widget w;
  auto count = [&n](int) { ++n; };
  w.OnDirect = w.OnCopied = w.OnHelper = w.OnRelayed = w.OnRelayedNever = count;
  for (int i = 0; i <= 4; ++i) w.Fire(i);
  return n == 4 && w.Used() == 1 && w.Tmpl(7) == 7 ? 0 : 1;
}
'''


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = os.path.realpath(tmp)
        for rel, text in (("include/fx/widget.h", HEADER), ("src/widget.cpp", SOURCE), ("tests/main.cpp", MAIN)):
            os.makedirs(os.path.dirname(os.path.join(tmp, rel)), exist_ok=True)
            with open(os.path.join(tmp, rel), "w") as f:
                f.write(text)
        build = os.path.join(tmp, "build")
        os.makedirs(build)
        flags = ["-std=c++20", "-I" + os.path.join(tmp, "include"), "-fprofile-instr-generate", "-fcoverage-mapping"]
        units = []
        for rel in ("src/widget.cpp", "tests/main.cpp"):
            obj = os.path.join(build, os.path.basename(rel) + ".o")
            cmd = ["clang++", *flags, "-c", os.path.join(tmp, rel), "-o", obj]
            subprocess.run(cmd, check=True)
            units.append({"directory": build, "file": os.path.join(tmp, rel), "command": " ".join(cmd)})
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(units, f)
        prog = os.path.join(build, "prog")
        subprocess.run(["clang++", "-fprofile-instr-generate", os.path.join(build, "widget.cpp.o"),
                        os.path.join(build, "main.cpp.o"), "-o", prog], check=True)
        raw = os.path.join(build, "raw")
        os.makedirs(raw)
        subprocess.run([prog], check=True, env=dict(os.environ, LLVM_PROFILE_FILE=os.path.join(raw, "%p-%m.profraw")))
        profdata = os.path.join(build, "all.profdata")
        cov.merge_profiles([raw], profdata)

        cov.ROOT = tmp
        comp = cov.Component(".")
        an = cov.analyse(build, [comp], 1)
        counts = cov.Counts(cov.export_coverage([prog], profdata, comp.files))
        (row,) = cov.report([comp], an, {comp.rel: counts})

    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got}, want {want}")

    classes = {q: (never, nocode, unraised) for q, c, never, nocode, unraised in row["classes"]}
    never, nocode, unraised = classes["fx::Widget"]
    expect("Widget's members never run", sorted(m["name"] for m in never),
           ["NeverCalled", "TmplNever", "UnusedInline"])
    expect("Widget's members without code", nocode, [])
    expect("Widget's events never raised", sorted((e["name"], bool(s)) for e, s in unraised),
           [("OnNeverSet", True), ("OnNothing", False), ("OnRelayedNever", True)])
    expect("Inner", [len(x) for x in classes["fx::Inner"]], [0, 0, 0])
    expect("Other's members never run", [m["name"] for m in classes["fx::Other"][0]], ["Pong"])
    expect("Other's events never raised", [e["name"] for e, _ in classes["fx::Other"][2]], ["OnPong"])
    expect("Widget::Part's members never run", [m["name"] for m in classes["fx::Widget::Part"][0]], ["Size"])
    # Members: Widget() Fire Used UnusedInline NeverCalled Tmpl TmplNever, Ping, Pong, Size.
    expect("members", row["members"], (5, 10))
    expect("events", row["events"], (4, 9))
    files = {name: lines for name, lines, funcs, note in row["files"]}
    lines = files.get("src/widget.cpp")
    expect("widget.cpp's lines", lines and (lines["covered"] < lines["count"], lines["count"] > 15), (True, True))
    for f in failures:
        print("FAIL", f)
    print("coverage_test:", "ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
