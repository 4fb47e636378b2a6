#include "orb/final_actions.h"

#include "xml_attributes.h"

namespace {

bool IsElementNamed(const XML::XMLNodeWrapper& node, std::string_view name) {
  std::string actual;
  return node.IsElement() && node.GetName(&actual) && actual == name;
}

}  // namespace

// ---- FinalAction --------------------------------------------------------------------------------
std::string FinalActionList::FinalAction::GetTarget(int index) const {
  if (index < 0 || index >= GetTargetCount()) return {};
  return Targets[static_cast<size_t>(index)];
}

bool FinalActionList::FinalAction::CanLoad(XML::XMLNodeWrapper node) const {
  return IsElementNamed(node, "final_action");
}
bool FinalActionList::FinalAction::CanSave(XML::XMLNodeWrapper node) const {
  return IsElementNamed(node, "final_action");
}

bool FinalActionList::FinalAction::Load(XML::XMLNodeWrapper node) {
  try {
    Type = orb_profiles::ReadAttribute(node, "type", std::string_view());
    Targets.clear();
    // Sibling by sibling: asking for child i walks from the first child each time.
    for (XML::XMLNodeWrapper child = node.GetNode(0); !child.IsEmpty(); child = child.GetNextSibling()) {
      if (!IsElementNamed(child, "target")) continue;
      // Written as the "name" attribute; older files carry the name as the element's text.
      std::string name;
      if (!child.GetAttributeValue("name", &name, "")) child.GetText(&name);
      Targets.push_back(std::move(name));
    }
  } catch (...) {
  }
  return !Targets.empty();
}

bool FinalActionList::FinalAction::Save(XML::XMLNodeWrapper node) const {
  try {
    // A text XML cannot carry fails its own attribute only; the rest is still written.
    bool ok = node.SetAttributeValue("type", std::string_view(Type));
    node.RemoveNodes("target");
    for (const std::string& target : Targets) {
      XML::XMLNodeWrapper element = node.AppendNode("target");
      ok = element.SetAttributeValue("name", std::string_view(target)) && ok;
    }
    return ok;
  } catch (...) {
    return false;
  }
}

bool FinalActionList::FinalAction::LoadFromNode(XML::XMLNodeWrapper node) { return CanLoad(node) && Load(node); }
bool FinalActionList::FinalAction::SaveToNode(XML::XMLNodeWrapper node) const { return CanSave(node) && Save(node); }

// ---- FinalActionList ---------------------------------------------------------------------------
bool FinalActionList::CanLoad(XML::XMLNodeWrapper node) const { return IsElementNamed(node, "final_actions"); }
bool FinalActionList::CanSave(XML::XMLNodeWrapper node) const { return IsElementNamed(node, "final_actions"); }

bool FinalActionList::Load(XML::XMLNodeWrapper node) {
  Actions.Clear();
  try {
    for (XML::XMLNodeWrapper child = node.GetNode(0); !child.IsEmpty(); child = child.GetNextSibling()) {
      // Only action elements become actions: comments, text and unknown elements would
      // otherwise come back as empty actions on the next save.
      if (!IsElementNamed(child, "final_action")) continue;
      auto* action = new FinalAction;
      action->LoadFromNode(child);  // an action without targets is kept as well
      Actions.Add(action);
    }
  } catch (...) {
  }
  return Actions.Count() > 0;
}

bool FinalActionList::Save(XML::XMLNodeWrapper node) const {
  try {
    // Saving twice into the same element must not repeat the actions.
    node.RemoveNodes("final_action");
    bool ok = true;
    for (const FinalAction* action : Actions) ok = action->SaveToNode(node.AppendNode("final_action")) && ok;
    return ok;
  } catch (...) {
    return false;
  }
}

bool FinalActionList::LoadFromNode(XML::XMLNodeWrapper node) { return CanLoad(node) && Load(node); }
bool FinalActionList::SaveToNode(XML::XMLNodeWrapper node) const { return CanSave(node) && Save(node); }
