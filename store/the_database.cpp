/*
 * Constructs theDatabase from the DatabaseSettings values; opening a file is a separate, later
 * step.
 */
#include "store/the_database.h"

korvexDatabase theDatabase(dbDatabase::accessReadWrite, DatabaseSettings::initialFileSize,
                           DatabaseSettings::growthQuantum, DatabaseSettings::initialIndexSize,
                           DatabaseSettings::threadCount);
