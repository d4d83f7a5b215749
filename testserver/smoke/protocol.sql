-- The protocol smoke check's server: a login with two databases, one refused a database,
-- every column type with values and with NULLs, and a ten-row table to cross-join into large results.
CREATE LOGIN smoke WITH PASSWORD = 'SmokePw#1'
CREATE LOGIN clerk WITH PASSWORD = 'clerk-pw'
GO
CREATE DATABASE smoke
CREATE DATABASE other
CREATE DATABASE secret
GO
USE smoke
CREATE USER smoke FOR LOGIN smoke
CREATE USER clerk FOR LOGIN clerk
CREATE TABLE digits (n int NOT NULL PRIMARY KEY)
INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)
CREATE TABLE alltypes (
    id int NOT NULL PRIMARY KEY,
    c_int int NULL,
    c_smallint smallint NULL,
    c_tinyint tinyint NULL,
    c_bigint bigint NULL,
    c_bit bit NULL,
    c_decimal decimal(10,2) NULL,
    c_numeric numeric(18,5) NULL,
    c_money money NULL,
    c_smallmoney smallmoney NULL,
    c_float float NULL,
    c_real real NULL,
    c_char char(10) NULL,
    c_varchar varchar(50) NULL,
    c_nchar nchar(10) NULL,
    c_nvarchar nvarchar(50) NULL,
    c_text text NULL,
    c_ntext ntext NULL,
    c_datetime datetime NULL,
    c_smalldatetime smalldatetime NULL,
    c_binary binary(4) NULL,
    c_varbinary varbinary(10) NULL,
    c_image image NULL,
    c_guid uniqueidentifier NULL
)
INSERT INTO alltypes VALUES (1, -12, 300, 255, -9000000000, 1, 12345678.91, -1234567.12345,
    123456789.1234, -214748.3648, 3.5, 2.5, 'abc', N'Grüße €', N'xyz', N'Ünïcødé ✓', 'long text ü',
    N'ntext ✓', '2024-02-29 23:59:59.997', '2024-02-29 12:34:00', 0x0102, 0xDEADBEEF, 0x00FF,
    '6F9619FF-8B86-D011-B42D-00C04FC964FF')
INSERT INTO alltypes VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)
GRANT SELECT ON digits TO public
GRANT SELECT ON alltypes TO public
GO
USE other
CREATE USER smoke FOR LOGIN smoke
GO
