#pragma once
// The data subsystem's part of the service: the start sequence steps "01."
// to "30.1" (and "30.3" through afterStart), the TCPCNT database kinds, and
// closing the connections at the end.
#include <QString>

namespace qz {

class Service;

void registerDataSubsystem(Service& service);
void registerStartSequence(Service& service);

// Makes sure the check-in queue KYR_SendBuf exists (errors ignored).
void CheckTable();
// Makes sure the partner queue KYRSendBuf exists (errors ignored).
void CheckTable_SendBuf();
// The database host: Data Source of a SQL Server provider, the host of a
// \\HOST\... Data Source, else this computer's name.
QString databaseHost(const QString& connectionText);

}  // namespace qz
