/* A small X session manager (XSMP, on libSM and libICE) that a test drives line by line,
 * as a desktop's session manager drives its programs at a logout.
 *
 * It listens on a local ICE socket only and prints, on its standard output, one line per
 * event:
 *   listening NETWORK-ID        the value for SESSION_MANAGER; printed first
 *   registered CLIENT-ID        a client has registered (it is then sent the save a new
 *                               client gets: local, no shutdown, no interaction)
 *   interact-request            a client asks to interact with the user (granted at once)
 *   interact-done CANCEL        it has, and whether it asks to cancel the shutdown (0 or 1)
 *   save-yourself-done SUCCESS  a client has saved (1) or failed to (0)
 *   closed                      a client closed its connection (or its connection broke)
 * and reads commands on its standard input, each sent to every registered client:
 *   logout    SaveYourself as a logout asks it: both, shutdown, any interaction, not fast
 *   cancel    ShutdownCancelled: the logout was called off
 *   die       Die: the session ends
 * It ends when its input ends. A client connecting from this machine needs no cookie.
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MaxClients 16
#define MaxFds 64

static SmsConn clients[MaxClients];
static int clientCount;

static IceConn connections[MaxFds];
static int connectionCount;

static void say(const char* line)
{
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static void forget(SmsConn sms)
{
    for (int i = 0; i < clientCount; ++i) {
        if (clients[i] == sms) {
            clients[i] = clients[--clientCount];
            return;
        }
    }
}

/* The connections libICE holds, so their sockets can be watched. */
static void watchConnection(IceConn ice, IcePointer clientData, Bool opening, IcePointer* watchData)
{
    (void)clientData;
    (void)watchData;
    if (opening) {
        if (connectionCount < MaxFds)
            connections[connectionCount++] = ice;
        return;
    }
    for (int i = 0; i < connectionCount; ++i) {
        if (connections[i] == ice) {
            connections[i] = connections[--connectionCount];
            return;
        }
    }
}

static Bool localClient(char* hostName)
{
    (void)hostName; /* only a local socket is offered */
    return True;
}

static Status registerClient(SmsConn sms, SmPointer data, char* previousId)
{
    (void)data;
    char* id = previousId ? strdup(previousId) : SmsGenerateClientID(sms);
    if (!id || clientCount == MaxClients)
        return 0;
    free(previousId);
    SmsRegisterClientReply(sms, id);
    clients[clientCount++] = sms;
    char line[512];
    snprintf(line, sizeof line, "registered %s", id);
    say(line);
    free(id);
    /* What a session manager sends a client new to the session. */
    SmsSaveYourself(sms, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
}

static void interactRequest(SmsConn sms, SmPointer data, int dialogType)
{
    (void)data;
    (void)dialogType;
    say("interact-request");
    SmsInteract(sms);
}

static void interactDone(SmsConn sms, SmPointer data, Bool cancelShutdown)
{
    (void)sms;
    (void)data;
    say(cancelShutdown ? "interact-done 1" : "interact-done 0");
}

static void saveYourselfRequest(SmsConn sms, SmPointer data, int saveType, Bool shutdown, int interactStyle,
                                Bool fast, Bool global)
{
    (void)data;
    (void)global;
    SmsSaveYourself(sms, saveType, shutdown, interactStyle, fast);
}

static void phase2Request(SmsConn sms, SmPointer data)
{
    (void)data;
    SmsSaveYourselfPhase2(sms);
}

static void saveYourselfDone(SmsConn sms, SmPointer data, Bool success)
{
    (void)data;
    (void)sms;
    say(success ? "save-yourself-done 1" : "save-yourself-done 0");
}

static void closeConnection(SmsConn sms, SmPointer data, int count, char** reasons)
{
    (void)data;
    IceConn ice = SmsGetIceConnection(sms);
    SmFreeReasons(count, reasons);
    forget(sms);
    SmsCleanUp(sms);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    say("closed");
}

static void setProperties(SmsConn sms, SmPointer data, int count, SmProp** props)
{
    (void)sms;
    (void)data;
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    free(props);
}

static void deleteProperties(SmsConn sms, SmPointer data, int count, char** names)
{
    (void)sms;
    (void)data;
    for (int i = 0; i < count; ++i)
        free(names[i]);
    free(names);
}

static void getProperties(SmsConn sms, SmPointer data)
{
    (void)data;
    SmsReturnProperties(sms, 0, NULL);
}

static Status newClient(SmsConn sms, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks, char** failure)
{
    (void)sms;
    (void)failure;
    memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = registerClient;
    callbacks->register_client.manager_data = data;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_request.manager_data = data;
    callbacks->interact_done.callback = interactDone;
    callbacks->interact_done.manager_data = data;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_request.manager_data = data;
    callbacks->save_yourself_phase2_request.callback = phase2Request;
    callbacks->save_yourself_phase2_request.manager_data = data;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->save_yourself_done.manager_data = data;
    callbacks->close_connection.callback = closeConnection;
    callbacks->close_connection.manager_data = data;
    callbacks->set_properties.callback = setProperties;
    callbacks->set_properties.manager_data = data;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->delete_properties.manager_data = data;
    callbacks->get_properties.callback = getProperties;
    callbacks->get_properties.manager_data = data;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

/* A connection that broke without a close: its client is gone. */
static void connectionBroke(IceConn ice)
{
    for (int i = 0; i < clientCount; ++i) {
        if (SmsGetIceConnection(clients[i]) == ice) {
            SmsConn sms = clients[i];
            forget(sms);
            SmsCleanUp(sms);
            break;
        }
    }
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    say("closed");
}

static void command(const char* line)
{
    /* Copied first: a client may go away while it is told. */
    SmsConn now[MaxClients];
    const int count = clientCount;
    memcpy(now, clients, sizeof now);
    for (int i = 0; i < count; ++i) {
        if (strcmp(line, "logout") == 0)
            SmsSaveYourself(now[i], SmSaveBoth, True, SmInteractStyleAny, False);
        else if (strcmp(line, "cancel") == 0)
            SmsShutdownCancelled(now[i]);
        else if (strcmp(line, "die") == 0)
            SmsDie(now[i]);
    }
    for (int i = 0; i < connectionCount; ++i)
        IceFlush(connections[i]);
    if (strcmp(line, "logout") && strcmp(line, "cancel") && strcmp(line, "die")) {
        fprintf(stderr, "xsmp_manager: unknown command: %s\n", line);
        return;
    }
    say("sent");
}

int main(void)
{
    char error[256] = "";
    if (!SmsInitialize("brinlow-tests", "1.0", newClient, NULL, localClient, sizeof error, error)) {
        fprintf(stderr, "xsmp_manager: %s\n", error);
        return 1;
    }
    IceAddConnectionWatch(watchConnection, NULL);

    int listenCount = 0;
    IceListenObj* listens = NULL;
    if (!IceListenForConnections(&listenCount, &listens, sizeof error, error)) {
        fprintf(stderr, "xsmp_manager: %s\n", error);
        return 1;
    }
    /* Only the local socket is kept: no client comes over the network. */
    IceListenObj local[MaxFds];
    int localCount = 0;
    int others = 0;
    IceListenObj* remote = calloc((size_t)listenCount + 1, sizeof *remote);
    for (int i = 0; i < listenCount; ++i) {
        char* id = IceGetListenConnectionString(listens[i]);
        if (strncmp(id, "local/", 6) == 0 && localCount < MaxFds) {
            IceSetHostBasedAuthProc(listens[i], localClient);
            local[localCount++] = listens[i];
        } else {
            remote[others++] = listens[i];
        }
        free(id);
    }
    IceFreeListenObjs(others, remote);
    if (localCount == 0) {
        fprintf(stderr, "xsmp_manager: no local socket to listen on\n");
        return 1;
    }
    char* networkIds = IceComposeNetworkIdList(localCount, local);
    printf("listening %s\n", networkIds);
    fflush(stdout);
    free(networkIds);

    char input[256];
    size_t inputLength = 0;
    for (;;) {
        struct pollfd fds[1 + MaxFds + MaxFds];
        int n = 0;
        fds[n++] = (struct pollfd){.fd = STDIN_FILENO, .events = POLLIN};
        for (int i = 0; i < localCount; ++i)
            fds[n++] = (struct pollfd){.fd = IceGetListenConnectionNumber(local[i]), .events = POLLIN};
        const int firstConnection = n;
        IceConn watched[MaxFds];
        const int watchedCount = connectionCount;
        memcpy(watched, connections, sizeof watched);
        for (int i = 0; i < watchedCount; ++i)
            fds[n++] = (struct pollfd){.fd = IceConnectionNumber(watched[i]), .events = POLLIN};
        if (poll(fds, (nfds_t)n, -1) < 0) {
            if (errno == EINTR)
                continue;
            perror("xsmp_manager: poll");
            return 1;
        }
        for (int i = 0; i < watchedCount; ++i) {
            if (!fds[firstConnection + i].revents)
                continue;
            if (IceProcessMessages(watched[i], NULL, NULL) == IceProcessMessagesIOError)
                connectionBroke(watched[i]);
        }
        for (int i = 0; i < localCount; ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(local[i], &status);
            if (!ice)
                continue;
            /* The connection's own set-up is finished in the loop, as its messages come. */
        }
        if (fds[0].revents) {
            const ssize_t got = read(STDIN_FILENO, input + inputLength, sizeof input - 1 - inputLength);
            if (got <= 0)
                return 0;
            inputLength += (size_t)got;
            input[inputLength] = '\0';
            char* end;
            while ((end = strchr(input, '\n'))) {
                *end = '\0';
                command(input);
                inputLength -= (size_t)(end + 1 - input);
                memmove(input, end + 1, inputLength + 1);
            }
            if (inputLength == sizeof input - 1)
                inputLength = 0; /* a line too long for any command */
        }
    }
}
