// The train edit dialog's model: its fields as the dialog shows them, its
// checks on OK, filling it from a train and applying it to one, and making a
// new train from it (on a dispatcher client, once the server has
// acknowledged the train). The dialog widget shows these fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MultTrain;
class TrainsTable;

struct TrainEditForm {
  int type = 0;  // cbType: the train kind 0 to 3
  bool typeEnabled = true;
  std::u16string name;    // edName, at most 30 characters
  std::u16string number;  // edNumber, at most 4 characters
  // cbPlayer: "[EMPTY]" first, then one item per driver; the ids beside the
  // items (0 for "[EMPTY]").
  std::vector<std::u16string> playerItems{u"[EMPTY]"};
  std::vector<std::uint32_t> playerIds{0};
  int playerIndex = 0;
  bool playerEnabled = false;
  // cbConsist: a consist name of the list, or a typed name or file path.
  std::u16string consist;
  bool consistFromList = false;
  bool consistEnabled = true;
  std::u16string notes;  // mmNotes
  int service = 2;       // cbService: "Прочий", "Пассажирский", "Грузовой"
  int state = 0;         // cbTrainState: "Холодный", "Включен", "Движется"
  bool stateEnabled = true;
  // The edited train (0: a new train); its row is looked up when it is needed.
  std::uint32_t editedTrainId = 0;
};

// The check's outcome; every refusal but an accepted question keeps the
// dialog open.
enum class TrainEditCheck {
  Accepted,
  ConsistMissing,  // "Failed to load selected consist"
  NameRefused,     // the operator answered No to "Train with name ... already exists"
  NumberMissing,   // "You have to enter train number": the focus goes to edNumber
  NumberRefused,   // the operator answered No to "Train with this number already exists"
};
// The checks on OK, in order, with their messages and questions through the
// console. A number must be an integer of 0 to 9999 (an empty one counts as 0
// for STATIC and LOOSE trains, and is refused for the others).
TrainEditCheck CheckTrainEditForm(const TrainEditForm& form, const TrainsTable& table);
// Whether a master row other than the edited train's holds the name (column
// 2) or the number text (column 1).
bool TrainNameExists(const TrainsTable& table, const std::u16string& name, std::uint32_t editedTrainId);
bool TrainNumberExists(const TrainsTable& table, const std::u16string& number, std::uint32_t editedTrainId);

// The consist names of the installation (TRAINS\CONSISTS\*.con without the
// extension), sorted as the folder lists them.
std::vector<std::u16string> ListConsistNames();

// "[EMPTY]" and the session's drivers, each with the number of trains he
// drives; the train's driver chosen.
void FillTrainPlayerList(TrainEditForm& form, const MultTrain* train);
// Fills the form from the train with the id (id 0: the train menu's train);
// false, the form as it was, without a train.
bool LoadTrainEditForm(TrainEditForm& form, std::uint32_t id);
// Applies the form to its edited train, when that is still there and the
// operator may change it; its row is rewritten and it is announced.
void ApplyTrainEditForm(const TrainEditForm& form, TrainsTable& table);
// A new train from the form, listed, announced and given a row; null (after
// its message) when its consist gives no cars or a dispatcher client's server
// does not acknowledge it.
MultTrain* AddTrainFromEditForm(const TrainEditForm& form, TrainsTable& table);

// The number, and every car's id renumbered (the number in its high bits).
void SetTrainNumber(MultTrain& train, std::uint32_t number);
