#include "orb/profile_list.h"

#include "xml_attributes.h"

namespace {

bool IsProfileSet(const XML::XMLNodeWrapper& node) {
  std::string name;
  return node.IsElement() && node.GetName(&name) && name == "profileset";
}

}  // namespace

XMLProfileList::XMLProfileList(std::unique_ptr<XMLProfile> prototype) : prototype_(std::move(prototype)) {}

XMLProfileList::~XMLProfileList() { Clear(); }

bool XMLProfileList::GetFileVersion(const std::string& path, int* version) {
  if (!version) return false;
  *version = 0;
  try {
    XML::XMLDocumentWrapper document;
    document.Load(path);
    const XML::XMLNodeWrapper root = document.GetRootNode();
    if (!IsProfileSet(root)) return false;
    *version = orb_profiles::ReadAttribute(root, "ver", 0);
    return true;
  } catch (...) {
    return false;
  }
}

bool XMLProfileList::LoadDocument(XML::XMLDocumentWrapper document, const std::string& what) {
  if (LoadFromDocument(document)) {
    lastError_.clear();
    return true;
  }
  const std::string parseError = document.GetError();
  if (!parseError.empty())
    lastError_ = what + ": " + parseError;
  else if (!IsProfileSet(document.GetRootNode()))
    lastError_ = what + ": the document element is not \"profileset\"";
  else
    lastError_ = what + ": no profile could be read";
  return false;
}

bool XMLProfileList::LoadFromFile(const std::string& path) {
  Clear();
  if (!prototype_) {
    lastError_ = "no prototype profile";
    return false;
  }
  try {
    XML::XMLDocumentWrapper document;
    document.Load(path);
    return LoadDocument(document, path);
  } catch (...) {
    lastError_ = path + ": out of memory";
    return Count() > 0;
  }
}

bool XMLProfileList::LoadFromXML(std::string_view text) {
  Clear();
  if (!prototype_) {
    lastError_ = "no prototype profile";
    return false;
  }
  try {
    XML::XMLDocumentWrapper document;
    document.LoadXML(text);
    return LoadDocument(document, "profile text");
  } catch (...) {
    lastError_ = "profile text: out of memory";
    return Count() > 0;
  }
}

bool XMLProfileList::SaveToFile(const std::string& path) {
  try {
    XML::XMLDocumentWrapper document;
    if (!SaveToDocument(document)) {
      lastError_ = path + ": no profile to write";
      return false;
    }
    if (!document.Save(path)) {
      lastError_ = path + ": the file cannot be written";
      return false;
    }
    lastError_.clear();
    return true;
  } catch (...) {
    lastError_ = path + ": out of memory";
    return false;
  }
}

bool XMLProfileList::SaveToXML(std::string* text) {
  if (!text) return false;
  try {
    XML::XMLDocumentWrapper document;
    std::string xml;
    if (!SaveToDocument(document) || !document.GetXML(&xml)) {
      lastError_ = "no profile to write";
      return false;
    }
    *text = std::move(xml);
    lastError_.clear();
    return true;
  } catch (...) {
    return false;
  }
}

XMLProfile* XMLProfileList::Add() { return Insert(Count()); }

XMLProfile* XMLProfileList::Insert(int index) {
  if (!prototype_ || index < 0 || index > Count()) return nullptr;
  try {
    std::unique_ptr<XMLProfile> profile = prototype_->CreateNew();
    if (!profile) return nullptr;
    XMLProfile* raw = profile.release();
    Profiles.Insert(index, raw);
    return raw;
  } catch (...) {
    return nullptr;
  }
}

void XMLProfileList::Delete(int index) { Profiles.Delete(index); }

void XMLProfileList::Clear() { Profiles.Clear(); }

bool XMLProfileList::LoadFromDocument(XML::XMLDocumentWrapper document) {
  if (document.IsEmpty()) return false;
  try {
    const XML::XMLNodeWrapper root = document.GetRootNode();
    if (!IsProfileSet(root)) return false;
    Version = orb_profiles::ReadAttribute(root, "ver", 0);
    if (!prototype_) return Count() > 0;
    const int count = root.GetNodesCount();
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<XMLProfile> profile = prototype_->CreateNew();
      // A profile that does not load (a comment, an unreadable element) is dropped.
      if (profile && profile->LoadFromNode(root.GetNode(i))) Profiles.Add(profile.release());
    }
  } catch (...) {
  }
  return Count() > 0;
}

bool XMLProfileList::SaveToDocument(XML::XMLDocumentWrapper document) {
  if (document.IsEmpty()) return false;
  try {
    document.Clear();
    XML::XMLNodeWrapper root = document.AppendNode("profileset");
    if (root.IsEmpty()) return false;
    root.SetAttributeValue("ver", Version);
    bool any = false;
    for (const XMLProfile* profile : Profiles) {
      const XML::XMLNodeWrapper element = root.AppendNode("profile");
      if (profile && profile->SaveToNode(element)) any = true;
    }
    return any;
  } catch (...) {
    return false;
  }
}
