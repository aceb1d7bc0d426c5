import { RELINK_LABEL } from "../account/relinkNotice";

export interface TopBarUser {
  name: string;
  tier: string;
  avatarName: string | null;
  /** The linked account's saved sign-in was refused: the menu offers to link it again. */
  relinkRequired: boolean;
}

export interface TopBarUserInputs {
  /** The linked Minecraft profile's name, when one is linked. */
  minecraftName?: string | null;
  /** Whether the linked account must be linked again. */
  minecraftRelink?: boolean;
  hostingUsername?: string | null;
  hostingEmail?: string | null;
  previewMode: boolean;
  subscriptionStatus?: string | null;
}

export function deriveTopBarUser(inputs: TopBarUserInputs): TopBarUser {
  const linked = !!inputs.minecraftName;
  const relinkRequired = linked && !!inputs.minecraftRelink;
  const emailName = inputs.hostingEmail ? inputs.hostingEmail.split("@")[0] : "";
  const name = (linked && inputs.minecraftName) || inputs.hostingUsername || emailName || "Guest";
  const tier = relinkRequired
    ? RELINK_LABEL
    : linked
      ? "Linked"
      : inputs.previewMode
        ? "Preview"
        : inputs.subscriptionStatus === "active"
          ? "Premium"
          : inputs.subscriptionStatus === "trialing"
            ? "Trial"
            : "Free";
  return { name, tier, avatarName: (linked && inputs.minecraftName) || inputs.hostingUsername || null, relinkRequired };
}
