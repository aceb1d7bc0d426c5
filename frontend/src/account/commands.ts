import { invokeNative, isDesktopShell } from "../bridge";

/** The sign-in code the backend asked the identity platform for. */
export type DeviceCodeInfo = {
  deviceCode: string;
  userCode: string;
  verificationUri: string;
  expiresIn: number;
  interval: number;
  message: string;
};

/** The linked account as the page keeps it: never any of its tokens. */
export type McProfile = { id: string; name: string; linkedAt: number };

export type AuthPollStatus =
  | { status: "pending" | "slow" }
  | { status: "expired" | "denied" | "error"; error: string }
  | { status: "ok"; profile: McProfile }
  | { status: string; error?: string; profile?: McProfile };

/** The backend side of the account link, as the controller uses it (tests hand in a fake). */
export type AuthBackend = {
  mcAuthBegin(): Promise<DeviceCodeInfo>;
  mcAuthPoll(deviceCode: string): Promise<AuthPollStatus>;
  mcAuthCached(): Promise<McProfile | null>;
  mcAuthClear(): Promise<void>;
};

/**
 * The backend answers the account without its tokens; the page takes only what it shows of the
 * rest, so that nothing else of the record reaches its state, its storage or its logs.
 */
export function profileOf(value: unknown): McProfile | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.name !== "string") return null;
  return {
    id: typeof record.id === "string" ? record.id : "",
    name: record.name,
    linkedAt: typeof record.linkedAt === "number" ? record.linkedAt : 0,
  };
}

export function mcAuthBegin(): Promise<DeviceCodeInfo> {
  return invokeNative<DeviceCodeInfo>("mc_auth_begin");
}

export async function mcAuthPoll(deviceCode: string): Promise<AuthPollStatus> {
  const answer = await invokeNative<Record<string, unknown>>("mc_auth_poll", { deviceCode });
  const status = typeof answer?.status === "string" ? answer.status : "";
  if (status === "ok") {
    const profile = profileOf(answer.profile);
    return profile ? { status, profile } : { status: "error", error: "Sign-in failed" };
  }
  return typeof answer?.error === "string" ? { status, error: answer.error } : { status };
}

/** The account an earlier sign-in left; none when there is none or the call fails. */
export async function mcAuthCached(): Promise<McProfile | null> {
  if (!isDesktopShell()) return null;
  try {
    return profileOf(await invokeNative<unknown>("mc_auth_cached"));
  } catch {
    return null;
  }
}

export async function mcAuthClear(): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeNative<void>("mc_auth_clear");
}

export const shellAuthBackend: AuthBackend = { mcAuthBegin, mcAuthPoll, mcAuthCached, mcAuthClear };
