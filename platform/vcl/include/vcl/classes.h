#pragma once
// TStrings and TStringList: an ordered list of texts, each with an optional object pointer,
// with VCL's Text, CommaText and Name=Value access.
#include <functional>
#include <vector>

#include <QString>

#include "vcl/types.h"

namespace vcl {

class TStrings {
 public:
  virtual ~TStrings() = default;

  virtual int Count() const = 0;
  // "" and null outside the list.
  virtual QString Strings(int index) const = 0;
  virtual void SetStrings(int index, const QString& s) = 0;
  virtual void* Objects(int index) const = 0;
  virtual void SetObjects(int index, void* object) = 0;
  virtual void Insert(int index, const QString& s, void* object = nullptr) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  // Returns the index of the new entry.
  virtual int Add(const QString& s, void* object = nullptr);
  void AddStrings(const TStrings& other);
  void Assign(const TStrings& other);
  virtual int IndexOf(const QString& s) const;  // case-insensitive, as VCL's default
  int IndexOfName(const QString& name) const;
  QString Names(int index) const;
  QString ValueFromIndex(int index) const;
  QString Values(const QString& name) const;
  // An empty value removes the entry.
  void SetValues(const QString& name, const QString& value);
  // Lines joined with line feeds, each ended by one; setting splits at CR LF, CR or LF.
  QString Text() const;
  void SetText(const QString& text);
  // Entries joined with commas, quoted when they hold a blank, comma or quote.
  QString CommaText() const;
  void SetCommaText(const QString& text);
  bool LoadFromFile(const QString& path);  // UTF-8
  bool SaveToFile(const QString& path) const;
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  TNotifyEvent OnChange;

 protected:
  void Changed();

 private:
  int updating_ = 0;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  QString Strings(int index) const override;
  void SetStrings(int index, const QString& s) override;
  void* Objects(int index) const override;
  void SetObjects(int index, void* object) override;
  void Insert(int index, const QString& s, void* object = nullptr) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const QString& s, void* object = nullptr) override;
  int IndexOf(const QString& s) const override;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool on);
  TDuplicates Duplicates = TDuplicates::dupAccept;
  bool CaseSensitive = false;
  void Sort();
  // Binary search of a sorted list: true and the index when found, else the insert position.
  bool Find(const QString& s, int& index) const;

 private:
  int Compare(const QString& a, const QString& b) const;
  struct Item {
    QString text;
    void* object;
  };
  std::vector<Item> items_;
  bool sorted_ = false;
};

}  // namespace vcl
