import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchPanelOverview, fetchServerHealth, PanelApiError, panelRequest, panelSignIn, readLauncherAnswer, refusesSession, runServerAgent } from "./panelClient";

const answer = (status: number, body: string, statusText = "") => new Response(status === 204 ? null : body, { status, statusText });

function stubFetch(response: Response | Error) {
  const fetchMock = vi.fn(async (..._args: unknown[]) => {
    if (response instanceof Error) throw response;
    return response;
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

afterEach(() => vi.unstubAllGlobals());

describe("readLauncherAnswer", () => {
  it.each([
    [200, '{"a":1}', { a: 1 }],
    [201, "not json", {}],
  ])("status %i with %j gives %j", async (status, body, value) => {
    await expect(readLauncherAnswer(answer(status, body))).resolves.toEqual(value);
  });

  // Only a 401 or 403 refuses the session; any other failure says nothing about it.
  it.each([
    [401, '{"message":"Wrong password","error":"E"}', "Wrong password", true],
    [400, '{"message":"","error":"Bad input"}', "Bad input", false],
    [500, "<html>oops</html>", "Launcher request failed", false],
    [403, '{"message":7}', "Launcher request failed", true],
  ])("status %i with %j fails with %j (refusing the session: %s)", async (status, body, message, refuses) => {
    const failure: unknown = await readLauncherAnswer(answer(status, body)).catch((reason: unknown) => reason);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).toMatchObject({ message, status });
    expect(refusesSession(failure)).toBe(refuses);
  });

  it("a request that got no answer does not refuse the session", () => {
    expect(refusesSession(new TypeError("Failed to fetch"))).toBe(false);
  });
});

describe("sign-in and overview", () => {
  it("posts the e-mail and password as JSON and keeps the identity", async () => {
    const fetchMock = stubFetch(answer(200, '{"token":"t1","email":"a@b","username":"sam","extra":1}'));
    await expect(panelSignIn("a@b", " pw ", "http://panel")).resolves.toEqual({ token: "t1", email: "a@b", username: "sam" });
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("http://panel/api/launcher/auth/login");
    expect(init.method).toBe("POST");
    expect(new Headers(init.headers).get("Content-Type")).toBe("application/json");
    expect(JSON.parse(String(init.body))).toEqual({ email: "a@b", password: " pw " });
  });

  it.each([["{}"], ['{"token":""}'], ['{"token":5}'], ["not json"]])("a success without a text token (%s) is a failure", async (body) => {
    stubFetch(answer(200, body));
    await expect(panelSignIn("a@b", "pw", "http://panel")).rejects.toThrow("Launcher request failed");
  });

  it("carries the web view's own network error text", async () => {
    stubFetch(new TypeError("Failed to fetch"));
    await expect(panelSignIn("a@b", "pw", "http://panel")).rejects.toThrow("Failed to fetch");
  });

  it("sends the bearer token and fills what the overview leaves out", async () => {
    const identity = { token: "t1", email: "a@b", username: "sam" };
    const fetchMock = stubFetch(answer(200, '{"session":{"token":"t2"}}'));
    await expect(fetchPanelOverview(identity, "http://panel")).resolves.toEqual({ session: identity, servers: [], subscription: null });
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("http://panel/api/launcher/overview");
    expect(new Headers(init.headers).get("Authorization")).toBe("Bearer t1");

    stubFetch(answer(200, '{"session":{"token":"t2","email":"c@d","username":"kim"},"servers":[{"id":"s"}],"subscription":{"status":"active"}}'));
    await expect(fetchPanelOverview(identity, "http://panel")).resolves.toEqual({
      session: { token: "t2", email: "c@d", username: "kim" },
      servers: [{ id: "s" }],
      subscription: { status: "active" },
    });
  });
});

describe("panelRequest", () => {
  it.each([
    [401, '{"code":"AGENT_ERROR","error":"no"}', "Unauthorized", "UNAUTHORIZED", "no"],
    [404, '{"code":"AGENT_UPSTREAM"}', "Not Found", "FORBIDDEN_OR_NOT_FOUND", "Not Found"],
    [500, '{"code":"AGENT_ERROR","message":"agent broke"}', "Server Error", "AGENT_ERROR", "agent broke"],
    [503, '{"code":"AGENT_UPSTREAM","error":"upstream","message":"m"}', "Unavailable", "AGENT_UPSTREAM", "upstream"],
    [502, "Bad gateway text", "Bad Gateway", "UNKNOWN", "Bad Gateway"],
    [500, "", "Internal Server Error", "UNKNOWN", "Internal Server Error"],
  ])("status %i with %j gives %s", async (status, body, statusText, code, message) => {
    stubFetch(answer(status, body, statusText));
    const failure = await panelRequest("tok", "/x", {}, "http://panel").catch((reason: unknown) => reason);
    expect(failure).toBeInstanceOf(PanelApiError);
    expect(failure).toMatchObject({ name: "PanelApiError", code, message, status });
    const parsed = body === "" ? null : body.startsWith("{") ? JSON.parse(body) : body;
    expect((failure as PanelApiError).body).toEqual(parsed);
  });

  it("an empty success body gives null, and an unreachable service NETWORK with status 0", async () => {
    stubFetch(answer(200, ""));
    await expect(panelRequest("tok", "/x", {}, "http://panel")).resolves.toBeNull();
    stubFetch(new TypeError("Failed to fetch"));
    await expect(panelRequest("tok", "/x", {}, "http://panel")).rejects.toMatchObject({ code: "NETWORK", message: "Failed to fetch", status: 0, body: null });
  });

  it("sets its own headers over the caller's and encodes the server id", async () => {
    const fetchMock = stubFetch(answer(200, '{"ok":true}'));
    await runServerAgent("tok", "a b/c", { mode: "fix" });
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toMatch(/\/api\/launcher\/servers\/a%20b%2Fc\/agent\/run$/);
    const headers = new Headers(init.headers);
    expect([headers.get("Authorization"), headers.get("Accept"), headers.get("Content-Type")]).toEqual(["Bearer tok", "application/json", "application/json"]);
    expect(init.body).toBe('{"mode":"fix"}');

    const overridden = stubFetch(answer(200, "{}"));
    await panelRequest("tok", "/x", { headers: { Authorization: "Bearer other", "X-Extra": "1" } }, "http://panel");
    const callerHeaders = new Headers((overridden.mock.calls[0] as [string, RequestInit])[1].headers);
    expect([callerHeaders.get("Authorization"), callerHeaders.get("X-Extra")]).toEqual(["Bearer tok", "1"]);

    const health = stubFetch(answer(200, '{"state":"ok"}'));
    await expect(fetchServerHealth("tok", "srv_1")).resolves.toEqual({ state: "ok" });
    expect((health.mock.calls[0] as [string])[0]).toMatch(/\/api\/launcher\/servers\/srv_1\/health$/);
  });
});
