#pragma once

// The shared vocabulary of the client: server request paths, record element names, record and
// setting keys, remote-management codes and deployment file names. These texts are what the server
// speaks and what stored databases and deployment files hold: none may change.

#include <string>

namespace Zarvex {

// Server request paths, appended to the server address. Two carry their own query text.
inline const std::string MORVIX_LOGINGUEST_COMMAND = "/core/loginguest";
inline const std::string MORVIX_REQUEST_DEVICE_ACCESS_COMMAND = "/core/requestdeviceaccess";
inline const std::string MORVIX_REGISTER_RMC_COMMAND = "/core/registerclientforrmc";
inline const std::string MORVIX_2FALOGIN_COMMAND = "/core/2falogin";
inline const std::string MORVIX_GETSYSTEMSTATUS_COMMAND = "/core/getsystemstatus?nousage=0";
inline const std::string MORVIX_GETFILELIST_COMMAND = "/core/getfilelist";
inline const std::string MORVIX_FILEINFO_COMMAND = "/core/fileinfo";
inline const std::string MORVIX_FILELOCKINFO_COMMAND = "/core/getfilelockinfo";
inline const std::string MORVIX_GETACCESSDETAILSFORPATH_COMMAND = "/core/getaccessdetailsforpath";
inline const std::string MORVIX_LOCK_FILE_COMMAND = "/core/lock";
inline const std::string MORVIX_UNLOCK_FILE_COMMAND = "/core/unlock";
inline const std::string MORVIX_DOWNLOADFILE_COMMAND = "/core/downloadfile";
inline const std::string MORVIX_UPLOADFILE_COMMAND = "/upload?appname=";
inline const std::string MORVIX_DELETE_COMMAND = "/app/explorer/deletefile";
inline const std::string MORVIX_RENAME_COMMAND = "/app/explorer/renameormove";
inline const std::string MORVIX_CREATEFOLDER_COMMAND = "/app/explorer/createfolder";
inline const std::string MORVIX_GET_RMC_COMMANDS = "/core/getrmccommands";
inline const std::string MORVIX_ACK_RMC_COMMANDS = "/core/ackrmccommands";
inline const std::string MORVIX_QUICKSHARE = "/app/relaydeck/quickshare";
inline const std::string MORVIX_UPDATE_SHARE = "/app/relaydeck/updateshare";
inline const std::string MORVIX_SHARE_DELETE = "/core/deleteshare";
inline const std::string MORVIX_SHARE_GET_USER_ACCESS = "/core/getuseraccessforshare";
inline const std::string MORVIX_SHARE_GET_GROUP_ACCESS = "/core/getgroupaccessforshare";
inline const std::string MORVIX_SHARE_GET_FOR_ID = "/core/getshareforid";
inline const std::string MORVIX_SHARE_GET_FOR_PATH = "/core/getshareforpath";
inline const std::string MORVIX_SHARE_GET_SHAREDLINK = "/core/getsharedlink";
inline const std::string MORVIX_SEARCH_GROUPS = "/core/searchgroups";
inline const std::string MORVIX_SEARCH_PROFILE = "/core/searchprofiles";
inline const std::string MORVIX_ADD_USER_TO_SHARE = "/core/addusertoshare";
inline const std::string MORVIX_ADD_GROUP_TO_SHARE = "/core/addgrouptoshare";
inline const std::string MORVIX_DELETE_USER_FROM_SHARE = "/core/deleteuserfromshare";
inline const std::string MORVIX_DELETE_GROUP_FROM_SHARE = "/core/deletegroupfromshare";
inline const std::string MORVIX_GET_PROFILE_SETTINGS = "/core/getprofilesettings";
inline const std::string MORVIX_SET_USER_ACCESS_FOR_SHARE = "/core/setuseraccessforshare";
inline const std::string MORVIX_SET_GROUP_ACCESS_FOR_SHARE = "/core/setgroupaccessforshare";
inline const std::string MORVIX_SET_ALLOW_PUBLIC_ACCESS = "/core/setallowpublicaccess";
inline const std::string MORVIX_SET_CUSTOM_URL_FOR_SHARE = "/core/updatesharelink";
inline const std::string MORVIX_GETRANDOMPASSWORD_COMMAND = "/core/getrandompassword";
inline const std::string MORVIX_GET_PASSWORD_FOR_SHARE = "/core/getsharepassword";
inline const std::string MORVIX_DOSEARCH_COMMAND = "/core/dosearch";
inline const std::string MORVIX_GETAVAILABLEMETADATASETS_COMMAND = "/core/getavailablemetadatasets";
inline const std::string MORVIX_GETASSOCIATEDMETADATASETS_COMMAND = "/core/getmetadatavalues";
inline const std::string MORVIX_ADDMETADATASETTOFILEOBJECT_COMMAND = "/core/addsettofileobject";
inline const std::string MORVIX_REMOVEMETADATASETFROMFILEOBJECT_COMMAND = "/core/removesetfromfileobject";
inline const std::string MORVIX_SAVEMETADATASETTOFILEOBJECT_COMMAND = "/core/saveattributevalues";
inline const std::string MORVIX_SEARCHMETADATASETS_COMMAND = "/core/getmetadatasetsforsearch";
inline const std::string MORVIX_SENDEMAIL_COMMAND = "/core/sendemail";
inline const std::string MORVIX_SENDSHARETOEMAIL_COMMAND = "/core/sendsharetoemail";
inline const std::string MORVIX_CREATE_PROFILE_ONINVITE_COMMAND = "/core/createprofileoninvite";
inline const std::string MORVIX_GETFILEVERSIONS_COMMAND = "/core/getversions";
inline const std::string MORVIX_DELETEFILEVERSION_COMMAND = "/core/deleteversion";
inline const std::string MORVIX_DOWNLOADFILEVERSION_COMMAND = "/core/downloadversionedfile";
inline const std::string MORVIX_MAKEFILEVERSIONLIVE_COMMAND = "/core/makeversionlive";

// Record element names: the XML element that opens one Record in a reply or file.
inline const std::string COMMAND_RECORD = "command";
inline const std::string ENTRY_RECORD = "entry";
inline const std::string STATUS_RECORD = "status";
inline const std::string CONFIG_RECORD = "config";
inline const std::string RMC_COMMAND_RECORD = "rmc_command";
inline const std::string QUICKSHARE_RECORD = "share";
inline const std::string USER_RECORD = "user";
inline const std::string GROUP_RECORD = "group";
inline const std::string PROFILE_RECORD = "profile";
inline const std::string PERMISSION_RECORD = "permission";
inline const std::string AVLBL_METADATA_RECORD = "metadataset";
inline const std::string ASSO_METADATA_RECORD = "metadatasetvalue";
inline const std::string GET_VERSION_RECORD = "version";
inline const std::string PROFILESETTINGS_RECORD = "profilesettings";
inline const std::string SHAREEMAIL_RECORD = "emailstatus";

// Setting names: keys of the settings record, of the CONFIG rows and of "config.xml".
inline const std::string URL_KEY = "url";
inline const std::string PROFILE_KEY = "profile";
inline const std::string PASSWORD_KEY = "password";
inline const std::string DEV_AUTH_CODE_KEY = "devauthcode";
inline const std::string SSO_COOKIE_KEY = "ssocookie";
inline const std::string LOGINMODE_KEY = "loginmode";
inline const std::string REMOTEANS_KEY = "remoteans";
inline const std::string CACHE_LOCATION = "cachelocation";
inline const std::string MOUNTPOINT_KEY = "mountpoint";
inline const std::string MOUNTPOINTOVERRIDE_KEY = "mountpointoverride";
inline const std::string MAX_DOWNLOAD_SIZE_IN_MB = "maxdownloadsizeinmb";
inline const std::string LOCK_ON_UPDATE = "lockonupdate";
inline const std::string MUTE_MESSAGES = "mutemessages";
inline const std::string OPEN_EXPLORER_ON_STARTUP = "openexploreronstartup";
inline const std::string OFFICE_HELPER_DISABLED = "officehelperdisabled";
inline const std::string AUTO_CHECK_FOR_UPDATES = "autocheckforupdates";
inline const std::string DISABLE_AUTO_LOGIN = "disableautologin";
inline const std::string MULTIMOUNT = "multimount";
inline const std::string SHOW_DASHBOARD_ON_STARTUP = "showdashboardonstartup";
inline const std::string HARD_DELETE_KEY = "harddelete";
inline const std::string ALLOW_THUMBS_DB_UPLOAD = "allowthumbsdbupload";
inline const std::string DEFAULT_STORAGE_SIZE_KEY_IN_GB = "drivedefaultstorageingb";
inline const std::string USE_UNIQUE_MOUNT_LABEL = "useuniquemountlabel";
inline const std::string CURRENT_LANGUAGE = "currentlanguage";
inline const std::string HTTP_PROXY_ENABLED = "httpproxyenabled";
inline const std::string HTTP_PROXY_HOST = "httpproxyhost";
inline const std::string HTTP_PROXY_PORT = "httpproxyport";
inline const std::string HTTP_PROXY_USER = "httpproxyuser";
inline const std::string HTTP_PROXY_PASSWORD = "httpproxypassword";
inline const std::string SSL_VERIFY = "sslverify";
inline const std::string SSL_LEVEL = "ssllevel";
inline const std::string DRIVE_IPC_PORT = "driveipcport";
inline const std::string MEM_DB = "memorydatabase";
inline const std::string DATE_TIME_FORMAT = "datetimeformat";

// Keys of listing entries, file information and the records the engine builds.
inline const std::string TYPE_KEY = "type";
inline const std::string NAME_KEY = "name";
inline const std::string PATH_KEY = "path";
inline const std::string DIRPATH_KEY = "dirpath";
inline const std::string FULLFILENAME_KEY = "fullfilename";
inline const std::string EXT_KEY = "ext";
inline const std::string SIZE_KEY = "size";
inline const std::string FULL_SIZE_KEY = "fullsize";
inline const std::string MODIFIED_EPOCH_KEY = "modifiedepoch";
inline const std::string MODIFIED_EPOCH_KEY_UTC = "modifiedepochutc";
inline const std::string CANUPLOAD_KEY = "canupload";
inline const std::string LOCAL_RECORD = "localrecord";
inline const std::string PENDING_PATH_KEY = "pending_path";
inline const std::string PENDING_DIRPATH_KEY = "pending_dirpath";
inline const std::string PENDING_NAME_KEY = "pending_name";
inline const std::string PENDING_FULLFILENAME_KEY = "pending_fullfilename";
inline const std::string INVALIDATE_KEY = "invalidate";
inline const std::string RESULT_KEY = "result";
inline const std::string MESSAGE_KEY = "message";
inline const std::string APPVERSION_KEY = "appversion";
inline const std::string DATE_FORMAT = "dateformat";
inline const std::string TIME_FORMAT = "timeformat";

// Remote management: client-registration setting names (upper case, equal to their own names)
// and the remote command codes, compared as text.
inline const std::string RMC_CLIENT_ID = "RMC_CLIENT_ID";
inline const std::string RMC_CLIENT_DISP_NAME = "RMC_CLIENT_DISP_NAME";
inline const std::string RMC_CLIENT_APP_VERSION = "RMC_CLIENT_APP_VERSION";
inline const std::string RMC_CLIENT_OS_TYPE = "RMC_CLIENT_OS_TYPE";
inline const std::string RMC_CLIENT_OS_VERSION = "RMC_CLIENT_OS_VERSION";
inline const std::string RMC_CLIENT_TYPE = "RMC_CLIENT_TYPE";
inline const std::string RMC_COMMAND_RID_KEY = "rid";
inline const std::string RMC_COMMAND_ID_KEY = "remote_command_id";
inline const std::string RMC_PAYLOAD_KEY = "payload";
inline const std::string RMC_DISPLAY_MESSAGE_KEY = "10000";
inline const std::string RMC_WIPE_AND_ABORT_LOGIN_KEY = "10001";
inline const std::string RMC_LOGIN_BLOCKED_KEY = "10002";
inline const std::string RMC_SEND_LOGS = "10012";
inline const std::string RMC_APPLY_CONFIG = "10013";

// Reply codes the connector compares against, and fixed values.
inline const std::string SUCCESS_VALUE = "1";
inline const std::string TWO_FA_LOGIN_REQ_VALUE = "3";
inline const std::string DEV_AUTH_SESSION_TIMEOUT_VALUE = "10";
inline const std::string DEV_AUTH_INVALID_VALUE = "0";
inline const std::string DEVAUTH_USER_APPROVAL_REQ_VALUE = "1";
inline const std::string DEVAUTH_ADMIN_APPROVAL_REQ_VALUE = "2";
inline const std::string DIR_TYPE_VALUE = "dir";

// Deployment files and their branding keys.
inline const std::string MORVIX_CONFIG = "config.xml";
inline const std::string MORVIX_CUSTOM = "custom.xml";
inline const std::string PRODUCTNAME = "productname";
inline const std::string SUPPORTURL = "supporturl";

// Reserved characters for the URI encoder whenever a value goes into a query or a form body.
inline const std::string URL_SPECIAL_CHARS = "#:?/\\$@!^&*()-;'><=+";

}  // namespace Zarvex
