-- The server of the Kerberos wire test (kelvaro-kerberos-wire-test): alice@KELVARO.TEST has a
-- Windows login and may read vault; carol@KELVARO.TEST has none; bob@OTHER.TEST is of a realm
-- the server does not trust, whatever logins it holds. vaultcopy has the same tables as vault.
CREATE LOGIN [KELVARO\alice] FROM WINDOWS WITH DEFAULT_DATABASE = vault
CREATE LOGIN [OTHER\bob] FROM WINDOWS
CREATE LOGIN sqlreader WITH PASSWORD = 'Sql-pw#1', DEFAULT_DATABASE = vault
GO
CREATE DATABASE vault
GO
USE vault
CREATE USER [KELVARO\alice] FOR LOGIN [KELVARO\alice]
CREATE USER sqlreader FOR LOGIN sqlreader
EXEC sp_addrolemember 'db_datareader', 'KELVARO\alice'
EXEC sp_addrolemember 'db_datareader', 'sqlreader'
CREATE TABLE notes (id int NOT NULL PRIMARY KEY, body varchar(60) NOT NULL)
INSERT INTO notes VALUES (1, 'read with a ticket')
GO
CREATE DATABASE vaultcopy
GO
USE vaultcopy
CREATE USER [KELVARO\alice] FOR LOGIN [KELVARO\alice]
EXEC sp_addrolemember 'db_datareader', 'KELVARO\alice'
CREATE TABLE notes (id int NOT NULL PRIMARY KEY, body varchar(60) NOT NULL)
GO
