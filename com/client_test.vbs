' A late-bound caller of the registered component, as a Windows user's script is: create,
' initialise, scan, read the detections with For Each, clean, list and restore the quarantine.
' Argument: the folder of the planted threat. Exit status 0 when every check holds.
Option Explicit
Dim files, plant, manager, scanner, scan, detected, cleaner, quarantine, record, found, id, item
Set files = CreateObject("Scripting.FileSystemObject")
plant = WScript.Arguments(0)

Set manager = CreateObject("kvASThreatAudit.Manager")
manager.Inititalize
Check manager.IsInititalized, "Inititalize"

Set scanner = manager.Scanner
Check scanner.InitializeScan(), "InitializeScan"
scanner.RunQuickScan
Set scan = scanner.Scan
Check scan.DetectedFileCount = 2, "DetectedFileCount " & scan.DetectedFileCount
found = 0
For Each detected In scan.DetectedThreats
  If detected.ThreatID = 7001 And detected.Threat.ThreatName = "Test Toolbar" Then found = found + 1
Next
Check found = 1, "detections " & found

' An engine error reaches Err with its number: a position outside the collection.
On Error Resume Next
Set item = scan.DetectedThreats.Item(5)
Check Err.Number = 9, "Err.Number " & Err.Number
On Error GoTo 0

Set cleaner = manager.Cleaner
Check cleaner.InitializeClean(scan.ScanID, scan.DetectedThreats) = 0, "InitializeClean"
Check cleaner.QuarantineThreat(7001) = 0, "QuarantineThreat"
cleaner.UninitializeClean
Check Not files.FileExists(plant & "\testbar.exe"), "file still there after the clean"

Set quarantine = manager.Quarantine
found = 0
For Each record In quarantine.GetQuarantineThreats()
  id = record.QuarantineThreatID
  found = found + 1
Next
Check found = 1, "quarantine records " & found
Check quarantine.RestoreThreat(id) = 0, "RestoreThreat"
Check files.FileExists(plant & "\testbar.exe"), "file not restored"
Check quarantine.Count() = 0, "quarantine not empty"

'' The other classes a caller reaches: catalog texts, settings, the ignore list. (Text beyond ASCII
' is checked by the C++ client: Wine's VBScript has no ChrW.)
Check manager.Threats.GetThreatDisplayName(7001) = "Test Toolbar", "GetThreatDisplayName"
manager.Settings.Save "Colour", "Green"
Check manager.Settings.View("Colour") = "Green", "Settings.View"
manager.IgnoredThreats.AddIgnoredThreat 7001
Check manager.IgnoredThreats.IsIgnoredThreatID(7001), "IsIgnoredThreatID"
manager.IgnoredThreats.RemoveIgnoredThreat 7001
Check Not manager.IgnoredThreats.IsIgnoredThreatID(7001), "RemoveIgnoredThreat"

WScript.Echo "client_test.vbs: ok"
WScript.Quit 0

Sub Check(condition, text)
  If Not condition Then
    WScript.Echo "client_test.vbs: FAILED: " & text
    WScript.Quit 1
  End If
End Sub
