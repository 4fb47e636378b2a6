// Loading a profile file with many profiles, and an action list with many actions, at 10,000,
// 40,000 and 80,000 children. Linear loading takes about 4 and 8 times as long for the larger
// counts as for 10,000 (walking from the first child for each one took 12 and 50 times).
#include <benchmark/benchmark.h>

#include <string>

#include "orb/final_actions.h"
#include "orb/profile_list.h"
#include "orb/profiles.h"
#include "qxtest/temp_registry.h"

namespace {

// One small profile: an MP3 audio format, no video format.
constexpr const char* kProfile =
    "<profile name=\"p\"><audioinfo><format><CLSID>{A12FBC48-E7B8-4C0F-ABCC-16198088A1AF}</CLSID>"
    "<Setting><StandardSetting/><ExtendedSetting/></Setting></format></audioinfo></profile>";

void ProfileFile(benchmark::State& state) {
  qxtest::TempRegistry registry;
  if (qxcom::RegisterLibrary(FORMATDESK_PATH) != S_OK) {
    state.SkipWithError("Formatdesk cannot be registered");
    return;
  }
  std::string text = "<profileset ver=\"1\">";
  for (int64_t i = 0; i < state.range(0); ++i) text += kProfile;
  text += "</profileset>";
  XMLProfileList list(std::make_unique<SWFProfile>());
  for (auto _ : state) {
    if (!list.LoadFromXML(text) || list.Count() != state.range(0)) state.SkipWithError("not loaded");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ActionList(benchmark::State& state) {
  std::string text = "<final_actions>";
  for (int64_t i = 0; i < state.range(0); ++i) text += "<final_action type=\"web_upload\"><target name=\"a\"/></final_action>";
  text += "</final_actions>";
  XML::XMLDocumentWrapper document;
  document.LoadXML(text);
  FinalActionList actions;
  for (auto _ : state) {
    if (!actions.LoadFromNode(document.GetRootNode())) state.SkipWithError("not loaded");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(ProfileFile)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ActionList)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
