/* The program's exported query of the track items near a train, for modules
 * loaded into its process (a driver-side plug-in): the records of the calling
 * module that the query reads, the entries it hands out, and the two
 * functions. A plain C header in the native layout of this platform (64-bit
 * Linux); the layout is pinned below because both sides compile against it.
 * A module finds the functions by their symbol names with dlsym. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define QEL_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define QEL_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* The version of this set of records; a check record names it. */
#define QEL_TRACK_ITEMS_VERSION 1u

/* The symbols the module looks up. */
#define QEL_GET_TRACK_ITEMS_SYMBOL "_QELGetTrackItems"
#define QEL_FREE_TRACK_ITEMS_SYMBOL "_QELFreeTrackItems"

/* Search mask bits, and the kinds of the entries handed out. */
enum {
  QEL_TRACK_ITEMS_AHEAD = 1,  /* beyond the train's front */
  QEL_TRACK_ITEMS_BEHIND = 2, /* behind its rear end */
  QEL_TRACK_ITEMS_UNDER = 4   /* under the train */
};

/* Check-record flags, set by the module when its records do not match. */
enum {
  QEL_CHECK_TRACK_ITEM = 1,      /* reported, cleared, and the call goes on */
  QEL_CHECK_TRACK_ITEM_ITEM = 2  /* reported; the call gives 0 */
};

/* Handle flags. */
enum { QEL_TRAIN_REVERSED = 1 /* the train's rear end leads */ };

/* The program's own records: a track item of the loaded route (opaque here),
 * and the cache of items found for one train, which the query creates in the
 * train record and QELFreeTrackItems frees. */
struct TrackItem;
struct TrackItemsArray;

/* The module's check of the records: size = sizeof(QELCheckRecord), version =
 * QEL_TRACK_ITEMS_VERSION; a record of another size or version gives 0. */
typedef struct QELCheckRecord {
  uint32_t size;
  uint32_t version;
  uint32_t flags;  /* QEL_CHECK_... */
} QELCheckRecord;

typedef struct QELVehicleRecord {
  float length;  /* metres */
} QELVehicleRecord;

typedef struct QELCarRecord {
  double offset;  /* metres from the train's rear end to the car's centre */
  const QELVehicleRecord* vehicle;
} QELCarRecord;

/* The train, with the track position of its rear end facing forward. */
typedef struct QELTrainRecord {
  QELCarRecord* const* cars;  /* car 0, the front car, first */
  uint32_t carCount;
  uint32_t rearNodeId;      /* track node id (table index + 1); 0 = off the track */
  float rearNodeOffset;     /* metres from the start of that node */
  uint8_t rearDirection;    /* 0 faces along the node, 1 against it */
  struct TrackItemsArray* trackItems;  /* null until the first call; then the program's */
} QELTrainRecord;

typedef struct QELTrainHandle {
  QELTrainRecord* train;
  uint32_t flags;  /* QEL_TRAIN_REVERSED */
} QELTrainHandle;

/* One item found. */
typedef struct TrackItemEntry {
  float distance;        /* metres: ahead from the front, behind from the rear end; under: negative, from the front */
  float signedDistance;  /* metres along the search from the rear end: + ahead, - behind */
  uint16_t kind;         /* QEL_TRACK_ITEMS_AHEAD, _BEHIND or _UNDER */
  uint16_t reserved;     /* 0 */
  uint32_t itemIndex;    /* the item's id: its index in the route's item table */
  const struct TrackItem* item;
} TrackItemEntry;

/* Lists the non-signal track items ahead of, behind or under the train
 * (mask), within maximum metres (0 or less, or not a number: 5000; at most
 * 500,000). *results receives the entries (when the train's cache holds any),
 * valid until the next call for the train; *count and the result are their
 * number. Gives 0 off the program's GUI thread, for a mismatched check
 * record, and for a train without usable cars or whose node id names no node.
 * check may be null. */
uint16_t QELGetTrackItems(QELCheckRecord* check, QELTrainHandle* handle, uint32_t mask, float maximum,
                          const TrackItemEntry** results, uint32_t* count) __asm__("_QELGetTrackItems");

/* Frees the train's cache and sets its pointer to null; the module calls it
 * before it lets the train record go. */
void QELFreeTrackItems(QELTrainRecord* train) __asm__("_QELFreeTrackItems");

typedef uint16_t (*QELGetTrackItemsFunction)(QELCheckRecord*, QELTrainHandle*, uint32_t, float,
                                              const TrackItemEntry**, uint32_t*);
typedef void (*QELFreeTrackItemsFunction)(QELTrainRecord*);

QEL_STATIC_ASSERT(sizeof(void*) == 8, "the records are laid out for 64-bit processes");
QEL_STATIC_ASSERT(sizeof(QELCheckRecord) == 12 && offsetof(QELCheckRecord, flags) == 8, "check record");
QEL_STATIC_ASSERT(sizeof(QELVehicleRecord) == 4, "vehicle record");
QEL_STATIC_ASSERT(sizeof(QELCarRecord) == 16 && offsetof(QELCarRecord, vehicle) == 8, "car record");
QEL_STATIC_ASSERT(sizeof(QELTrainRecord) == 32 && offsetof(QELTrainRecord, carCount) == 8 &&
                      offsetof(QELTrainRecord, rearNodeId) == 12 && offsetof(QELTrainRecord, rearNodeOffset) == 16 &&
                      offsetof(QELTrainRecord, rearDirection) == 20 && offsetof(QELTrainRecord, trackItems) == 24,
                  "train record");
QEL_STATIC_ASSERT(sizeof(QELTrainHandle) == 16 && offsetof(QELTrainHandle, flags) == 8, "train handle");
QEL_STATIC_ASSERT(sizeof(TrackItemEntry) == 24 && offsetof(TrackItemEntry, signedDistance) == 4 &&
                      offsetof(TrackItemEntry, kind) == 8 && offsetof(TrackItemEntry, reserved) == 10 &&
                      offsetof(TrackItemEntry, itemIndex) == 12 && offsetof(TrackItemEntry, item) == 16,
                  "track item entry");

#undef QEL_STATIC_ASSERT

#ifdef __cplusplus
}
#endif
