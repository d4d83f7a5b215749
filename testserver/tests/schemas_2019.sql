-- kelvaro-server-version: 2019
-- The 2019 flavour's tests (kelvaro-schema-engine-test, kelvaro-schema-wire-test): users made
-- before the schemas, so user ids and schema ids differ; clerk's default schema is Sales, auditor
-- has none (dbo) and owns the schema Audit; Orders in dbo and in Sales; Special_Offer in Person
-- and Sales and SpecialXOffer in dbo (what `_` matches); Contact only in Person; a heap with
-- checks written every way the stored text rewrites; a table clerk is denied.
CREATE LOGIN sa WITH PASSWORD = 'sa-19'
CREATE LOGIN clerk WITH PASSWORD = 'clerk-19', DEFAULT_DATABASE = Shop
CREATE LOGIN auditor WITH PASSWORD = 'auditor-19', DEFAULT_DATABASE = Shop
GO
CREATE DATABASE Shop
GO
USE Shop
CREATE USER auditor FOR LOGIN auditor
CREATE USER clerk FOR LOGIN clerk WITH DEFAULT_SCHEMA = Sales
EXEC sp_addrolemember 'db_datareader', 'clerk'
EXEC sp_addrolemember 'db_ddladmin', 'clerk'
GO
CREATE SCHEMA Sales
GO
CREATE SCHEMA Person
GO
CREATE SCHEMA Audit AUTHORIZATION auditor
GO
CREATE TABLE dbo.Orders (OrderID int NOT NULL PRIMARY KEY, Note varchar(40) NULL)
INSERT INTO dbo.Orders VALUES (1, 'legacy')
CREATE TABLE Sales.Orders (
    SalesOrderID int NOT NULL CONSTRAINT PK_Orders PRIMARY KEY,
    Total money NOT NULL CONSTRAINT CK_Orders_Total CHECK (Total >= 0.00),
    Status tinyint NOT NULL CONSTRAINT DF_Orders_Status DEFAULT (1)
)
INSERT INTO Sales.Orders (SalesOrderID, Total) VALUES (10, 5.00), (11, 7.50), (12, 0)
CREATE TABLE dbo.ErrorLog (ErrorLogID int NOT NULL PRIMARY KEY)
CREATE TABLE Sales.Special_Offer (OfferID int NOT NULL PRIMARY KEY, Discount smallmoney NOT NULL)
CREATE TABLE Person.Special_Offer (OfferID int NOT NULL, Note nvarchar(20) NULL)
CREATE TABLE dbo.SpecialXOffer (X int NULL)
CREATE TABLE Person.Contact (ContactID int NOT NULL PRIMARY KEY, Name nvarchar(50) NOT NULL)
CREATE TABLE Sales.Secret (Code int NOT NULL)
DENY SELECT ON Sales.Secret TO clerk
CREATE TABLE Audit.Log (
    LoggedAt datetime NOT NULL CONSTRAINT DF_Log_LoggedAt DEFAULT (getdate()),
    Qty int NOT NULL CONSTRAINT DF_Log_Qty DEFAULT 0 CONSTRAINT CK_Log_Qty CHECK (qty BETWEEN 1 AND 10),
    Action char(1) NOT NULL CONSTRAINT CK_Log_Action CHECK (Action IN ('I', 'U', 'D')),
    Code varchar(10) NULL CONSTRAINT DF_Log_Code DEFAULT 'A',
    CONSTRAINT CK_Log_Mixed CHECK (Qty > 0 AND (Action = 'I' OR Qty < -5)),
    CONSTRAINT CK_Log_Code CHECK ((UPPER(Code) LIKE 'A%') OR Code IS NULL),
    CONSTRAINT CK_Log_Recent CHECK (LoggedAt >= DATEADD(year, -1, GETDATE()) AND Qty NOT IN (3, 4))
)
CREATE INDEX IX_Log_LoggedAt ON Audit.Log (LoggedAt)
CREATE AUTO STATISTICS ON Audit.Log (Qty)
INSERT INTO Audit.Log (Qty, Action) VALUES (2, 'I')
